// Saved imports: list, save (which imports at once), run and delete, and the loader that reads a
// profile's source the way its first import did.
#include <chrono>
#include <fstream>
#include <string>

#include "catalog/import_profile_json.h"
#include "catalog/store.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/saved_imports.h"
#include "httpapi/imports/schedules.h"
#include "httpapi/imports/state.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "importdata/csv_table.h"
#include "importdata/database/engines.h"
#include "importdata/database/query.h"
#include "importdata/excel.h"
#include "importdata/import_runner.h"
#include "importdata/limits.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {
namespace {

constexpr size_t maxProfileName = 80;

constexpr std::string_view profileNotFound = "importacao salva nao encontrada";
constexpr std::string_view catalogNotUpdated = "nao foi possivel atualizar o catalogo";

struct profileBody {
  catalog::ImportProfile profile;
};
struct savedProfile {
  std::string id;
  int64_t imported = 0;
};
struct profileRun {
  int64_t imported = 0;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::profileBody> {
  static constexpr auto fields = std::make_tuple(json::field("profile", &httpapi::profileBody::profile));
};
template <>
struct json::Record<httpapi::savedProfile> {
  static constexpr auto fields = std::make_tuple(json::field("id", &httpapi::savedProfile::id),
                                                 json::field("imported", &httpapi::savedProfile::imported));
};
template <>
struct json::Record<httpapi::profileRun> {
  static constexpr auto fields = std::make_tuple(json::field("imported", &httpapi::profileRun::imported));
};

namespace httpapi {
namespace {

// From the last "." to the end, when no "/" or "\" follows it; empty when there is none.
std::string_view extensionOf(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

importdata::Mapping columns(const catalog::ColumnMapping& m) {
  return importdata::Mapping{m.Barcode, m.Name, m.Price, m.Unit};
}

util::Result<catalog::PackedProducts> loadFile(const catalog::ImportProfile& profile) {
  const std::string path(util::trimSpace(profile.FilePath));
  if (path.empty()) return util::Error("informe o caminho do arquivo no servidor");
  if (util::asciiLower(extensionOf(path)) != "." + profile.Source) {
    return util::Error("o caminho do arquivo deve terminar em ." + profile.Source);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) {
    return util::Error("nao foi possivel abrir o arquivo no servidor; confira o caminho e as permissoes");
  }
  std::string content(importdata::maxCSVBody + 1, '\0');
  file.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (file.bad() || (file.fail() && !file.eof())) return util::Error("nao foi possivel ler o arquivo no servidor");
  content.resize(static_cast<size_t>(file.gcount()));
  if (content.size() > importdata::maxCSVBody) return util::Error("o arquivo no servidor excede 10 MB");
  file.close();
  const bool excel = profile.Source == "xlsx";
  return importdata::readProducts(
      [&](importdata::TableSink& sink) {
        return excel ? importdata::ReadExcel(content, sink) : importdata::readCSVTable(content, sink);
      },
      columns(profile.Mapping));
}

// Rows are mapped as they arrive, as the database import endpoint maps them.
util::Result<catalog::PackedProducts> loadDatabase(Server& server, const util::Context& parent,
                                                   const catalog::ImportProfile& profile) {
  const databaseSourceSettings& source = server.imports->database;
  util::Context ctx = parent.withTimeout(source.budget);
  auto query = [&](importdata::TableSink& sink) -> util::Status {
    auto read = importdata::QueryInto(ctx, profile.Database, importdata::MaxRows, sink, *source.engines, source.limits);
    if (!read) {
      if (auto ended = ctx.err(); !ended) return ended.error();
    }
    return read;
  };
  return importdata::readProducts(query, columns(profile.Mapping));
}

// Writes a run of a stored profile; ErrNotFound once the profile is gone (nothing written then).
importdata::ProductWriter profileRunWriter(Server& server, const std::string& id) {
  return [&server, id](const catalog::PackedProducts& products) {
    return server.store.RunImportProfile(id, products);
  };
}

void listProfiles(Server& server, const http::Request&, http::Response& response) {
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
  auto products = loadImportProfileProducts(server, util::Context(server.stopping.get_token()), profile);
  if (!products) return writeImportProfileError(response, products.error());
  if (auto saved = server.store.SaveImportProfile(*products, profile); !saved) {
    util::logf("save import profile: {}", saved.error().text());
    return writeError(response, 500, "nao foi possivel salvar a importacao");
  }
  writeJSON(response, 200, savedProfile{profile.ID, static_cast<int64_t>(products->size())});
}

void runProfile(Server& server, const http::Request&, http::Response& response, const std::string& id) {
  auto profile = server.store.ImportProfile(id);
  if (!profile) return writeError(response, 404, profileNotFound);
  auto products = loadImportProfileProducts(server, util::Context(server.stopping.get_token()), *profile);
  if (!products) return writeImportProfileError(response, products.error());
  auto written = importdata::writeProducts(*products, profileRunWriter(server, id));
  if (!written) {
    if (written.error().is(catalog::ErrNotFound)) return writeError(response, 404, profileNotFound);
    util::logf("run import profile {}: {}", util::quote(id), written.error().text());
    return writeError(response, 500, catalogNotUpdated);
  }
  writeJSON(response, 200, profileRun{static_cast<int64_t>(*written)});
}

void deleteProfile(Server& server, const std::string& id, http::Response& response) {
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

// "/api/import/profiles/<id>" (DELETE) and "/api/import/profiles/<id>/execute" (POST); any other rest
// names nothing.
void profilePath(Server& server, const http::Request& request, http::Response& response) {
  constexpr std::string_view prefix = "/api/import/profiles/";
  std::string_view rest = std::string_view(request.path).substr(prefix.size());
  size_t slash = rest.find('/');
  std::string id(rest.substr(0, slash));
  if (id.empty()) return notFound(response);
  if (slash == std::string_view::npos) {
    if (request.method != "DELETE") return methodNotAllowed(response, "DELETE");
    return deleteProfile(server, id, response);
  }
  if (rest.substr(slash + 1) != "execute") return notFound(response);
  if (request.method != "POST") return methodNotAllowed(response, "POST");
  runProfile(server, request, response, id);
}

}  // namespace

util::Result<catalog::PackedProducts> loadImportProfileProducts(Server& server, const util::Context& parent,
                                                                const catalog::ImportProfile& profile) {
  if (profile.Source == "csv" || profile.Source == "xlsx") return loadFile(profile);
  if (profile.Source == "database") return loadDatabase(server, parent, profile);
  return util::Error("origem de importacao invalida");
}

void writeImportProfileError(http::Response& response, const util::Error& error) {
  if (error.is(util::ErrDeadlineExceeded)) {
    return writeError(response, 504, "a consulta excedeu o tempo limite de 30 segundos");
  }
  writeError(response, 400, error.text());
}

util::Result<size_t> executeImport(Server& server, std::string_view id, const util::Context& ctx) {
  if (id == "bling") {
    if (!server.imports->bling.run) return util::Error("a conta do Bling esta desconectada");
    return server.imports->bling.run(server, ctx);
  }
  std::string profileID(id);
  auto profile = server.store.ImportProfile(profileID);
  if (!profile) return util::Error(std::string(profileNotFound));
  auto products = loadImportProfileProducts(server, ctx, *profile);
  if (!products) return products.error();
  // A stop while the source was read leaves the catalogue as it was.
  if (auto live = ctx.err(); !live) return live.error();
  auto written = importdata::writeProducts(*products, profileRunWriter(server, profileID));
  if (!written) {
    if (written.error().is(catalog::ErrNotFound)) return util::Error(std::string(profileNotFound));
    return util::Error(std::string(catalogNotUpdated));
  }
  return *written;
}

void bindProfileRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/profiles", {{"GET", listProfiles}, {"POST", saveProfile}});
  routes.guardedRoute("/api/import/profiles/", {{anyMethod, profilePath}});
}

}  // namespace httpapi
