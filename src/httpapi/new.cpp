#include "httpapi/server.h"

#include <memory>

#include "catalog/store.h"
#include "httpapi/password.h"
#include "httpapi/routes.h"
#include "httpapi/wrappers.h"

namespace httpapi {
namespace {

// A database that had a password before the set-up tutorial existed has no use for it. Runs before
// the seed is stored, so a password that only the seed provides leaves the tutorial pending.
void markTutorialDoneForOlderDatabase(catalog::Store& store) {
  if (!store.AdminPassword().empty() && !store.Setting("tutorial_done")) {
    (void)store.PutSetting("tutorial_done", "done");
  }
}

}  // namespace

App New(catalog::Store& store, Config config) {
  auto server = std::make_shared<Server>(store, std::move(config));
  markTutorialDoneForOlderDatabase(store);
  server->password = loadAdminPassword(store, server->config.AdminPassword);
  server->firmware.restoreFrom(server->config.ImportDirectory);

  RouteTable routes(*server);
  bindHealthRoutes(*server, routes);
  bindPriceRoutes(*server, routes);
  bindAuthRoutes(*server, routes);
  bindDashboardRoutes(*server, routes);
  bindProductRoutes(*server, routes);
  bindReaderConfigRoutes(*server, routes);
  bindTerminalRoutes(*server, routes);
  bindTutorialRoutes(*server, routes);
  bindFirmwareRoutes(*server, routes);
  bindFileImportRoutes(*server, routes);
  bindBulkImportRoutes(*server, routes);
  bindPanelRoutes(*server, routes);

  http::Handler handler = securityHeaders(trackTerminals(*server, routes.router().asHandler()));
  return App{.Handler = [server, handler = std::move(handler)](const http::Request& request,
                                                                http::Response& response) { handler(request, response); },
             .server = server};
}

}  // namespace httpapi
