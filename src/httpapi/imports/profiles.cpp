// Saved imports: list, save (which imports at once), run and delete, and the run by id that the scheduler
// uses. The source is read by importdata, the way its first import read it.
#include <string>

#include "catalog/import_profile_json.h"
#include "catalog/store.h"
#include "httpapi/imports/dry_run.h"
#include "httpapi/imports/import_answer.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/saved_imports.h"
#include "httpapi/imports/schedules.h"
#include "httpapi/imports/state.h"
#include "httpapi/jsonio.h"
#include "httpapi/started_by.h"
#include "httpapi/routes.h"
#include "importdata/import_runner.h"
#include "importdata/saved_import.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {
namespace {

constexpr size_t maxProfileName = 80;

constexpr std::string_view catalogNotUpdated = "nao foi possivel atualizar o catalogo";
constexpr std::string_view sourceChanged = "o arquivo da importacao mudou desde a previa; faca a previa novamente";

// skipBadRows: the owner's choice for this run only; it is not stored with the profile.
struct profileBody {
  catalog::ImportProfile profile;
  bool skipBadRows = false;
};
struct runChoice {
  bool skipBadRows = false;
};
struct savedProfile {
  std::string id;
  int64_t imported = 0;
  int64_t skipped = 0;
  std::vector<badRowEntry> badRows;
  int64_t moreBadRows = 0;
};
}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::profileBody> {
  static constexpr auto fields =
      std::make_tuple(json::field("profile", &httpapi::profileBody::profile),
                      json::field("skip_bad_rows", &httpapi::profileBody::skipBadRows, json::omitEmpty));
};
template <>
struct json::Record<httpapi::runChoice> {
  static constexpr auto fields =
      std::make_tuple(json::field("skip_bad_rows", &httpapi::runChoice::skipBadRows, json::omitEmpty));
};
template <>
struct json::Record<httpapi::savedProfile> {
  using R = httpapi::savedProfile;
  static constexpr auto fields = std::make_tuple(
      json::field("id", &R::id), json::field("imported", &R::imported),
      json::field("skipped", &R::skipped, json::omitEmpty), json::field("bad_rows", &R::badRows, json::omitEmpty),
      json::field("more_bad_rows", &R::moreBadRows, json::omitEmpty));
};
namespace httpapi {
namespace {

// A source that failed while the secret key is missing: the stored password could not be used, and the
// answer says so before the source's own words.
util::Error sourceFailure(Server& server, const util::Error& failed) {
  if (auto key = server.store.Secrets().ready(); !key) return failed.wrap(key.error().text());
  return failed;
}

importdata::BadRowChoice choiceOf(bool skipBadRows) {
  return skipBadRows ? importdata::BadRowChoice::SkipRows : importdata::BadRowChoice::RefuseList;
}

// Writes a run of a stored profile; ErrNotFound once the profile is gone (nothing written then).
importdata::ProductWriter profileRunWriter(Server& server, const std::string& id, catalog::StartedBy by) {
  return [&server, id, by](const catalog::PackedProducts& products) {
    return server.store.RunImportProfile(id, products, by);
  };
}

// A file source read for a preview: the confirmation writes what was read only while the file still
// holds it. A database is not read again to tell.
std::function<util::Status()> fileUnchanged(const catalog::ImportProfile& profile, uint64_t digest) {
  if (profile.Source == "database") return {};
  return [profile, digest]() -> util::Status {
    auto now = importdata::profileFileDigest(profile);
    if (!now || *now != digest) return util::Error(std::string(sourceChanged));
    return {};
  };
}

// The same for a saved import, whose file a new version may have replaced since: read as stored now. A
// profile deleted meanwhile is left to the write, which answers it.
std::function<util::Status()> profileFileUnchanged(Server& server, const catalog::ImportProfile& previewed,
                                                   uint64_t digest) {
  if (previewed.Source == "database") return {};
  return [&server, previewed, digest]() -> util::Status {
    auto stored = server.store.ImportProfile(previewed.ID);
    if (!stored) return {};
    if (stored->FilePath != previewed.FilePath || stored->Source != previewed.Source) {
      return util::Error(std::string(sourceChanged));
    }
    return fileUnchanged(*stored, digest)();
  };
}

void importProfiles(Server& server, const http::Request&, http::Response& response) {
  writeJSON(response, 200, server.store.ImportProfiles());
}

void saveProfile(Server& server, const http::Request& request, http::Response& response) {
  profileBody body;
  if (!decodeJSONLimit(response, request, body, maxJSONBody, "configuracao do perfil invalida")) return;
  catalog::ImportProfile& profile = body.profile;
  profile.Name = std::string(util::trimSpace(profile.Name));
  if (profile.Name.empty() || util::runeCount(profile.Name) > maxProfileName) {
    return writeError(response, 400, "informe um nome de ate 80 caracteres para a importacao");
  }
  auto id = util::randomHex(16);
  if (!id) {
    util::logf("generate import profile id: {}", id.error().text());
    return writeError(response, 500, "nao foi possivel salvar a importacao");
  }
  profile.ID = *id;
  profile.LastRun = {};
  profile.LastImported = 0;
  profile.FileName = uploadedFileName(profile.FileName);
  profile.FileReplacedAt = {};
  importdata::BadRows badRows;
  uint64_t fileDigest = 0;
  auto products = importdata::loadImportProfileProducts(util::Context(server.stopping.get_token()), profile,
                                                        server.imports->database,
                                                        {choiceOf(body.skipBadRows), &badRows}, &fileDigest);
  if (!products) return writeImportProfileError(response, products.error(), badRows);
  if (dryRunRequested(request)) {
    auto save = [&server, profile, by = startedBy(request)](const catalog::PackedProducts& p) {
      return server.store.SaveImportProfile(p, profile, by);
    };
    return answerDryRun(server, response, std::move(*products), badRows,
                        {save, fileUnchanged(profile, fileDigest), profile.ID});
  }
  if (auto saved = server.store.SaveImportProfile(*products, profile, startedBy(request)); !saved) {
    util::logf("save import profile: {}", saved.error().text());
    if (saved.error().is(util::ErrSecretKeyUnavailable)) return writeError(response, 500, saved.error().text());
    return writeError(response, 500, "nao foi possivel salvar a importacao");
  }
  writeJSON(response, 200,
            savedProfile{profile.ID, static_cast<int64_t>(products->size()), static_cast<int64_t>(badRows.count()),
                         listedBadRows(badRows), static_cast<int64_t>(badRows.unlisted)});
}

// The key of "/api/import/profiles/<id>" and of "/api/import/profiles/<id>/execute".
std::string requestedProfile(const http::Request& request) { return *itemKey(request, "/api/import/profiles/"); }

// POST on a profile's execution path. Without a body it is the run the Parts define; a body may carry the
// owner's choice to leave bad rows out of this run.
void runProfile(Server& server, const http::Request& request, http::Response& response) {
  runChoice choice;
  if (!request.body.empty() && !decodeJSON(response, request, choice)) return;
  const std::string id = requestedProfile(request);
  auto profile = server.store.ImportProfile(id);
  if (!profile) return writeError(response, 404, profileNotFound);
  importdata::BadRows badRows;
  uint64_t fileDigest = 0;
  auto products = importdata::loadImportProfileProducts(util::Context(server.stopping.get_token()), *profile,
                                                        server.imports->database,
                                                        {choiceOf(choice.skipBadRows), &badRows}, &fileDigest);
  if (!products) return writeImportProfileError(response, sourceFailure(server, products.error()), badRows);
  if (dryRunRequested(request)) {
    return answerDryRun(server, response, std::move(*products), badRows,
                        {profileRunWriter(server, id, startedBy(request)), profileFileUnchanged(server, *profile, fileDigest), id});
  }
  auto written = importdata::writeProducts(*products, profileRunWriter(server, id, startedBy(request)));
  if (!written) {
    if (written.error().is(catalog::ErrNotFound)) return writeError(response, 404, profileNotFound);
    util::logf("run import profile {}: {}", util::quote(id), written.error().text());
    return writeError(response, 500, catalogNotUpdated);
  }
  answerImported(response, *written, badRows);
}

// DELETE of a profile: the first method of the route table's importProfile (its execution path is
// runProfile).
void importProfile(Server& server, const http::Request& request, http::Response& response) {
  const std::string id = requestedProfile(request);
  if (auto deleted = server.store.DeleteImportProfile(id); !deleted) {
    if (deleted.error().is(catalog::ErrNotFound)) return writeError(response, 404, profileNotFound);
    util::logf("delete import profile {}: {}", util::quote(id), deleted.error().text());
    return writeError(response, 500, "nao foi possivel remover a importacao salva");
  }
  if (auto removed = removeSchedule(server, id); !removed) {
    util::logf("remove schedule of import profile {}: {}", util::quote(id), removed.error().text());
  }
  response.status = 204;
}

}  // namespace

void writeImportProfileError(http::Response& response, const util::Error& error,
                             const importdata::BadRows& badRows) {
  if (error.is(util::ErrDeadlineExceeded)) {
    return writeError(response, 504, "a consulta excedeu o tempo limite de 30 segundos");
  }
  writeSourceRefusal(response, 400, error, badRows);
}

util::Result<size_t> executeImport(Server& server, std::string_view id, const util::Context& ctx) {
  if (id == "bling") {
    if (!server.imports->bling.run) return util::Error("a conta do Bling esta desconectada");
    return server.imports->bling.run(server, ctx);
  }
  std::string profileID(id);
  auto profile = server.store.ImportProfile(profileID);
  if (!profile) return util::Error(std::string(profileNotFound));
  auto products = importdata::loadImportProfileProducts(ctx, *profile, server.imports->database);
  if (!products) return sourceFailure(server, products.error());
  // A stop while the source was read leaves the catalogue as it was.
  if (auto live = ctx.err(); !live) return live.error();
  auto written = importdata::writeProducts(*products, profileRunWriter(server, profileID, catalog::StartedBy::Scheduler));
  if (!written) {
    if (written.error().is(catalog::ErrNotFound)) return util::Error(std::string(profileNotFound));
    return util::Error(std::string(catalogNotUpdated));
  }
  return *written;
}

void bindProfileRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/profiles", {{"GET", importProfiles}, {"POST", saveProfile}});
  routes.guardedItemRoute("/api/import/profiles/", {{"DELETE", importProfile}});
  routes.guardedItemActionRoute("/api/import/profiles/", "execute", {{"POST", runProfile}});
}

}  // namespace httpapi
