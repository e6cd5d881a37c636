#include "httpapi/server.h"

#include <memory>

#include "catalog/store.h"
#include "http/static.h"
#include "httpapi/auth/auth.h"
#include "httpapi/auth/password.h"
#include "httpapi/auth/state.h"
#include "httpapi/bling/bling.h"
#include "httpapi/bling/execute.h"
#include "httpapi/bling/routes.h"
#include "httpapi/bling/state.h"
#include "httpapi/catalog/routes.h"
#include "httpapi/changes/routes.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/schedules.h"
#include "httpapi/imports/state.h"
#include "httpapi/routes.h"
#include "httpapi/terminal/routes.h"
#include "httpapi/terminal/state.h"
#include "httpapi/wrappers.h"
#include "importdata/held_imports.h"
#include "util/files.h"
#include "web/files.h"

namespace httpapi {
namespace {

// Terminal requests handled at once. Lookups among them share commits, so this bounds how many join one;
// the rest queue for the next. 16 answered 5-10% more lookups at 16 connections than 32 on two cores,
// with the same p99, and as many at 64.
constexpr unsigned terminalLaneThreads = 16;

// A database that had a password before the set-up tutorial existed has no use for it. Runs before
// the seed is stored, so a password that only the seed provides leaves the tutorial pending.
void markTutorialDoneForOlderDatabase(catalog::Store& store) {
  if (!store.AdminPassword().empty() && !store.Setting("tutorial_done")) {
    (void)store.PutSetting("tutorial_done", "done");
  }
}

// The panel's files at "/": a path that names no file, one under "/api/" that no route serves included,
// is not found whatever the method.
//
// The panel runs only its own scripts, styles and images, and no page may frame it: a value that ever
// slipped into the page unescaped could run nothing.
constexpr std::string_view panelPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

void bindPanelRoutes(RouteTable& routes) {
  routes.publicHandler("/", [files = http::staticFiles(web::embeddedFiles())](const http::Request& request,
                                                                              http::Response& response) {
    response.setHeader("Content-Security-Policy", panelPolicy);
    files(request, response);
  });
}

}  // namespace

Server::Server(catalog::Store& s, Config c)
    : store(s), config(std::move(c)), auth(std::make_unique<authState>()), terminal(std::make_unique<terminalState>()),
      imports(std::make_unique<importsState>()), previews(std::make_unique<importdata::HeldImports>()),
      bling(std::make_unique<blingState>()) {}

Server::~Server() = default;

App New(catalog::Store& store, Config config) {
  auto server = std::make_shared<Server>(store, std::move(config));
  markTutorialDoneForOlderDatabase(store);
  server->auth->password = loadAdminPassword(store, server->config.AdminPassword);
  server->terminal->firmware.restoreFrom(util::pathFromUTF8(server->config.ImportDirectory));

  // The scheduler reaches the Bling import only through these: families never include each other.
  server->imports->bling = blingImportHooks{
      .run = [](Server& s, const util::Context&) -> util::Result<size_t> {
        auto imported = executeBlingImport(s);
        if (!imported) return imported.error();
        return static_cast<size_t>(*imported);
      },
      .connected = [](Server& s) { return loadBling(s).Connected(); },
      .busy = errImportBusy};

  RouteTable routes(*server, adminGuard);
  bindHealthRoutes(*server, routes);
  bindPriceRoutes(*server, routes);
  bindAuthRoutes(*server, routes);
  bindDashboardRoutes(*server, routes);
  bindExportRoutes(*server, routes);
  bindProductRoutes(*server, routes);
  bindScaleSettingsRoutes(*server, routes);
  bindBackupRoutes(*server, routes);
  bindReaderConfigRoutes(*server, routes);
  bindTerminalRoutes(*server, routes);
  bindTutorialRoutes(*server, routes);
  bindFirmwareRoutes(*server, routes);
  bindFileImportRoutes(*server, routes);
  bindBulkImportRoutes(*server, routes);
  bindProfileRoutes(*server, routes);
  bindScheduleRoutes(*server, routes);
  bindDatabaseImportRoutes(*server, routes);
  bindPreviewRoutes(*server, routes);
  bindPriceHistoryRoutes(*server, routes);
  bindImportRunRoutes(*server, routes);
  bindBlingRoutes(*server, routes);
  bindPanelRoutes(routes);

  http::Handler handler =
      securityHeaders(refuseOtherSites(server->config, trackTerminals(*server, routes.router().asHandler())));
  // An answer given from the head alone carries the security headers too; none of those answers is a
  // terminal's (terminal routes are public), so there is nothing to track.
  http::Admit admit = [server, admission = routes.admission()](const http::Request& head) {
    http::Admission judged;
    if (http::Response refused; !admitFromPage(server->config, head, refused)) {
      judged.answer = std::move(refused);
    } else {
      judged = admission(head);
    }
    if (judged.answer) setSecurityHeaders(*judged.answer);
    return judged;
  };
  return App{.Handler = [server, handler = std::move(handler)](const http::Request& request,
                                                                http::Response& response) { handler(request, response); },
             .Admit = std::move(admit),
             .server = server};
}

void App::applyTo(http::ServerOptions& options) const {
  options.handler = Handler;
  options.admit = Admit;
  options.fastLane = onTerminalLane;
  // Lookups running at once share one commit (catalog/group_commit.h), so the lane needs a thread for
  // each lookup that should join: the others wait on the lane's queue for the commit after.
  options.fastLaneThreads = terminalLaneThreads;
  options.credentialLane = checksPassword;
  options.credentialLaneThreads = passwordWorkLimit();
}

void App::RunScheduler(std::stop_token stop) const { httpapi::RunScheduler(*server, std::move(stop)); }

}  // namespace httpapi
