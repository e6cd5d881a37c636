// Price lists from other programs' databases: a preview of the administrator's SELECT, and an import of
// its rows with a column mapping. The query runs on the request's own handler thread under a budget of
// its own and never holds the store's lock; only the final write takes it.
#include <chrono>
#include <string>

#include "catalog/import_profile_json.h"
#include "httpapi/imports/dry_run.h"
#include "httpapi/imports/import_answer.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/state.h"
#include "httpapi/jsonio.h"
#include "httpapi/started_by.h"
#include "importdata/database/query.h"
#include "importdata/import_runner.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "util/context.h"

namespace httpapi {
namespace {

struct databasePreviewRequest {
  importdata::DatabaseConfig database;
};

struct databaseImportRequest {
  importdata::DatabaseConfig database;
  importdata::Mapping mapping;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::databasePreviewRequest> {
  using R = httpapi::databasePreviewRequest;
  static constexpr auto fields = std::make_tuple(json::field("database", &R::database));
};

template <>
struct json::Record<httpapi::databaseImportRequest> {
  using R = httpapi::databaseImportRequest;
  static constexpr auto fields = std::make_tuple(json::field("database", &R::database),
                                                 json::field("mapping", &R::mapping));
};

namespace httpapi {

namespace {

// The request's budget, ending early when the server stops.
util::Context budget(Server& server) {
  return util::Context(server.stopping.get_token()).withTimeout(server.imports->database.budget);
}

// A failed query: past the budget (or stopped) it is the time-out, whatever the step that noticed.
void answerQueryFailure(http::Response& response, const util::Context& ctx, const util::Error& error) {
  if (!ctx.err()) {
    writeError(response, 504, "a consulta excedeu o tempo limite de 30 segundos");
    return;
  }
  writeError(response, 400, error.text());
}

void previewDatabase(Server& server, const http::Request& request, http::Response& response) {
  databasePreviewRequest body;
  if (!decodeJSONLimit(response, request, body, maxJSONBody, "configuracao da base de dados invalida")) return;
  if (auto ok = importdata::ValidateQuery(body.database.Query); !ok) {
    writeError(response, 400, ok.error().text());
    return;
  }
  const util::Context ctx = budget(server);
  importdata::PreviewCollector preview;
  const auto& source = server.imports->database;
  if (auto ok = importdata::QueryInto(ctx, body.database, importdata::MaxPreviewRows, preview, *source.engines,
                                      source.limits);
      !ok) {
    answerQueryFailure(response, ctx, ok.error());
    return;
  }
  writeJSON(response, 200, preview.preview);
}

void importDatabase(Server& server, const http::Request& request, http::Response& response) {
  databaseImportRequest body;
  if (!decodeJSONLimit(response, request, body, maxJSONBody, "configuracao da importacao invalida")) return;
  if (auto ok = importdata::validateImportMapping(body.mapping, importdata::MaxColumns); !ok) {
    writeError(response, 400, ok.error().text());
    return;
  }
  const util::Context ctx = budget(server);
  // Rows are mapped as they arrive; the query's verdict comes first, then the mapping's.
  importdata::ProductMapper mapper(body.mapping);
  const auto& source = server.imports->database;
  if (auto ok = importdata::QueryInto(ctx, body.database, importdata::MaxRows, mapper, *source.engines, source.limits);
      !ok) {
    answerQueryFailure(response, ctx, ok.error());
    return;
  }
  auto products = mapper.finish();
  if (!products) {
    writeSourceRefusal(response, 400, products.error(), mapper.badRows());
    return;
  }
  // Nothing tells cheaply whether the database changed after the preview: the rows held are written.
  const catalog::DatabaseConfig& database = body.database;
  catalog::ChangeSource writtenFrom{catalog::SourceKind::Database,
                                    database.Name.empty() ? database.Type : database.Type + " " + database.Name,
                                    startedBy(request)};
  if (dryRunRequested(request)) {
    return answerDryRun(server, response, std::move(*products), {}, {catalogWriter(server, std::move(writtenFrom))});
  }
  answerImport(response, importdata::writeProducts(*products, catalogWriter(server, std::move(writtenFrom))));
}

}  // namespace

void bindDatabaseImportRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/database/preview", {{"POST", previewDatabase}});
  routes.guardedRoute("/api/import/database/execute", {{"POST", importDatabase}});
}

}  // namespace httpapi
