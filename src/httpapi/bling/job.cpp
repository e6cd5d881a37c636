// The Bling import job: one at a time, in the background for the panel or in the caller's thread for
// the scheduler, with its progress in the status answer.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "bling/client.h"
#include "catalog/packed_products.h"
#include "catalog/product.h"
#include "catalog/store.h"
#include "httpapi/bling/bling.h"
#include "httpapi/bling/execute.h"
#include "httpapi/bling/routes.h"
#include "httpapi/bling/state.h"
#include "httpapi/catalog_json.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "httpapi/started_by.h"
#include "importdata/held_imports.h"
#include "importdata/import_runner.h"
#include "util/context.h"
#include "util/log.h"
#include "util/text.h"

namespace httpapi {

struct blingStatus {
  std::string client_id;
  bool has_secret = false;
  bool connected = false;
  std::string barcode_source;
  std::string redirect_uri;
  blingJob job;
  std::string secrets_error;  // the secret key is missing: what to do about it
};

}  // namespace httpapi

template <>
struct json::Record<httpapi::blingJob> {
  using R = httpapi::blingJob;
  static constexpr auto fields = std::make_tuple(
      json::field("running", &R::Running), json::field("done", &R::Done), json::field("imported", &R::Imported),
      json::field("skipped", &R::Skipped), json::field("error", &R::Error, json::omitEmpty),
      json::field("finished", &R::Finished), json::field("started_at", &R::StartedAt),
      json::field("preview", &R::PreviewID, json::omitEmpty), json::field("changes", &R::Changes, json::omitEmpty));
};

template <>
struct json::Record<httpapi::blingStatus> {
  using R = httpapi::blingStatus;
  static constexpr auto fields = std::make_tuple(
      json::field("client_id", &R::client_id), json::field("has_secret", &R::has_secret),
      json::field("connected", &R::connected), json::field("barcode_source", &R::barcode_source),
      json::field("redirect_uri", &R::redirect_uri), json::field("job", &R::job),
      json::field("secrets_error", &R::secrets_error, json::omitEmpty));
};

namespace httpapi {

const util::Error errImportBusy = util::Error::sentinel("importacao ja em andamento");

namespace {

constexpr auto jobTimeout = std::chrono::hours(2);
constexpr size_t maxNameRunes = 120;

// The first n characters of s (code points; an invalid byte counts as one).
std::string firstRunes(const std::string& s, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; pos < s.size() && count < n; ++count) {
    size_t width = 1;
    util::decodeRune(s, pos, width);
    pos += width;
  }
  return s.substr(0, pos);
}

bool startBlingJob(Server& server) {
  std::lock_guard lock(server.bling->mu);
  if (server.bling->job.Running) return false;
  server.bling->job = blingJob{};
  server.bling->job.Running = true;
  server.bling->job.StartedAt = server.clock();
  return true;
}

void finishJob(blingState& st, std::string error, int64_t imported = 0, int64_t skipped = 0) {
  std::lock_guard lock(st.mu);
  blingJob& job = st.job;
  job.Running = false;
  job.Finished = true;
  job.Error = std::move(error);
  job.Imported = imported;
  job.Skipped = skipped;
}

// The job's token saves write its new tokens into the settings as they are now, and only while those
// still belong to the connection the job started from: a disconnection or another application saved
// meanwhile stays, and so do a new barcode source and secret.
std::function<util::Status(const bling::Config&)> jobSave(Server& server, const bling::Config& started) {
  return [&server, clientID = started.ClientID, refresh = started.RefreshToken](const bling::Config& obtained) mutable {
    bling::Config current = loadBling(server);
    if (current.ClientID != clientID || current.RefreshToken != refresh) return util::Status{};
    current.AccessToken = obtained.AccessToken;
    current.RefreshToken = obtained.RefreshToken;
    current.ExpiresAt = obtained.ExpiresAt;
    if (auto saved = saveBling(server, current); !saved) return saved;
    refresh = obtained.RefreshToken;
    return util::Status{};
  };
}

// A dry run's end: the products held for the owner's confirmation (a plain import, as the job's own
// write), and in the job what they would change.
void finishDryRun(Server& server, blingState& st, catalog::PackedProducts products, int64_t skipped,
                  catalog::StartedBy by) {
  auto changes = server.store.PreviewImport(products);
  if (!changes) {
    util::logf("bling import preview: {}", changes.error().text());
    return finishJob(st, "nao foi possivel preparar a previa da importacao");
  }
  importdata::HeldImport held;
  held.products = std::move(products);
  held.write = [&server, by](const catalog::PackedProducts& p) {
    return server.store.Import(p, {catalog::SourceKind::Bling, "", by});
  };
  held.catalogueBefore = changes->Before;
  auto id = server.previews->hold(std::move(held));
  if (!id) {
    util::logf("bling import preview: {}", id.error().text());
    return finishJob(st, "nao foi possivel preparar a previa da importacao");
  }
  finishJob(st, "", 0, skipped);
  std::lock_guard lock(st.mu);
  st.job.PreviewID = *id;
  st.job.Changes = std::move(*changes);
}

// Runs one import to its end and records the outcome in st's job; a dry run holds the products instead
// of writing them. stop: the job's own stop besides the server's. st is passed apart from server because
// the job may be ending while server.bling goes.
void runBlingImport(Server& server, blingState& st, bling::Config config, std::stop_token stop, bool dryRun,
                    catalog::StartedBy by) {
  const util::Context ctx = util::Context(server.stopping.get_token()).withStop(std::move(stop)).withTimeout(jobTimeout);
  bling::Client client(config, server.config.BlingAPIURL, std::chrono::seconds(30));
  client.Save = jobSave(server, config);
  auto fetched = client.FetchProducts(ctx, maxBlingProducts, [&st](int done) {
    std::lock_guard lock(st.mu);
    st.job.Done = done;
  });
  if (!fetched) return finishJob(st, fetched.error().text());

  catalog::PackedProducts products;
  int64_t skipped = fetched->skipped;
  for (bling::Item& item : fetched->items) {
    catalog::Product product{std::move(item.Barcode), firstRunes(item.Name, maxNameRunes), item.Price,
                             std::move(item.Unit), {}};
    if (!catalog::validateProduct(product)) {
      ++skipped;
      continue;
    }
    products.add(product);
  }
  fetched->items = std::vector<bling::Item>();  // not held through the write
  if (products.empty()) return finishJob(st, "nenhum produto ativo com codigo de barras foi encontrado no Bling");
  // A stop that came while the last answer was read still leaves the catalogue as it was.
  if (auto e = ctx.err(); !e) return finishJob(st, e.error().text());
  if (dryRun) return finishDryRun(server, st, std::move(products), skipped, by);

  auto written = importdata::writeProducts(products, [&server, by](const catalog::PackedProducts& p) {
    return server.store.Import(p, {catalog::SourceKind::Bling, "", by});
  });
  if (!written) {
    util::logf("bling import: {}", written.error().text());
    return finishJob(st, "nao foi possivel gravar os produtos no catalogo");
  }
  finishJob(st, "", static_cast<int64_t>(*written), skipped);
}

// runBlingImport, whose failure by an exception ends the job like any other failure: the slot is given
// up and the status says so, and the exception goes no further than the log.
void runBlingJob(Server& server, blingState& st, bling::Config config, std::stop_token stop, bool dryRun,
                 catalog::StartedBy by) {
  bool ended = false;
  util::runLoggingFailures("bling import", [&] {
    runBlingImport(server, st, std::move(config), std::move(stop), dryRun, by);
    ended = true;
  });
  if (!ended) finishJob(st, "a importacao do Bling parou por uma falha interna");
}

void blingImport(Server& server, const http::Request& request, http::Response& response) {
  std::optional<util::Error> keyProblem;
  bling::Config config = loadBling(server, &keyProblem);
  if (keyProblem) return writeError(response, 400, keyProblem->text());
  if (!config.Connected()) return writeError(response, 400, "conecte-se ao Bling antes de importar");
  if (!startBlingJob(server)) return writeError(response, 409, "ja existe uma importacao do Bling em andamento");
  // A dry run fetches the same and holds the products for the owner's confirmation.
  const bool dryRun = dryRunRequested(request);
  {
    std::lock_guard lock(server.bling->workerMu);
    // The previous job has ended (it gave up the slot); replacing its handle joins its thread.
    server.bling->worker = std::jthread(
        [&server, &st = *server.bling, config = std::move(config), dryRun, by = startedBy(request)](
            std::stop_token stop) mutable {
          runBlingJob(server, st, std::move(config), std::move(stop), dryRun, by);
        });
  }
  writeBlingStatus(server, request, response, 202);
}

void blingJobStatus(Server& server, const http::Request& request, http::Response& response) {
  writeBlingStatus(server, request, response);
}

}  // namespace

std::string redirectURI(const http::Request& request) {
  const std::string_view scheme = request.header("X-Forwarded-Proto") == "https" ? "https" : "http";
  return std::string(scheme) + "://" + std::string(request.header("Host")) + "/api/bling/callback";
}

void writeBlingStatus(Server& server, const http::Request& request, http::Response& response, int status) {
  std::optional<util::Error> keyProblem;
  const bling::Config config = loadBling(server, &keyProblem);
  blingStatus answer{config.ClientID, !config.ClientSecret.empty(), config.Connected(), config.BarcodeSource,
                     redirectURI(request), {}, keyProblem ? keyProblem->text() : ""};
  {
    std::lock_guard lock(server.bling->mu);
    answer.job = server.bling->job;
  }
  writeJSON(response, status, answer);
}

util::Result<int64_t> executeBlingImport(Server& server) {
  std::optional<util::Error> keyProblem;
  bling::Config config = loadBling(server, &keyProblem);
  if (keyProblem) return *keyProblem;
  if (!config.Connected()) return util::Error("a conta do Bling esta desconectada");
  if (!startBlingJob(server)) return errImportBusy;
  runBlingJob(server, *server.bling, std::move(config), {}, false, catalog::StartedBy::Scheduler);
  std::lock_guard lock(server.bling->mu);
  if (!server.bling->job.Error.empty()) return util::Error(server.bling->job.Error);
  return server.bling->job.Imported;
}

void bindBlingConnectionRoutes(RouteTable& routes);

void bindBlingRoutes(Server&, RouteTable& routes) {
  bindBlingConnectionRoutes(routes);
  routes.guardedRoute("/api/bling/import", {{"POST", blingImport}});
  routes.guardedRoute("/api/bling/status", {{"GET", blingJobStatus}});
}

}  // namespace httpapi
