// The daily copies of the database in the panel: the list, one copy's download, and its restore.
// A copy is always named by a name from the backup folder's own listing, never by a path.
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/backup_files.h"
#include "catalog/store.h"
#include "http/content.h"
#include "httpapi/catalog/routes.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "util/files.h"
#include "util/log.h"
#include "util/quote.h"

namespace httpapi {
namespace {

// Used both to bind the item routes and to cut the name out of the request path; the two must
// agree.
constexpr std::string_view backupsPrefix = "/api/backups/";
// A download is read whole before it is sent; a catalogue of 200,000 products with its history is about
// 100 MB, and this leaves it room to grow many times.
constexpr size_t maxDownloadBytes = size_t{2} << 30;
// Applied to downloads only, since a large copy on a slow link takes far longer to send than a
// JSON answer.
constexpr std::chrono::seconds downloadWriteTimeout{600};

struct backupItem {
  std::string name;
  util::Time date;
  int64_t size = 0;
};

// Both members are file names within the backup folder: the copy that was put back, and the one
// that keeps the catalogue as it was just before.
struct restoredAnswer {
  std::string restored;
  std::string safety_copy;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::backupItem> {
  using R = httpapi::backupItem;
  static constexpr auto fields =
      std::make_tuple(json::field("name", &R::name), json::field("date", &R::date), json::field("size", &R::size));
};

template <>
struct json::Record<httpapi::restoredAnswer> {
  using R = httpapi::restoredAnswer;
  static constexpr auto fields =
      std::make_tuple(json::field("restored", &R::restored), json::field("safety_copy", &R::safety_copy));
};

namespace httpapi {
namespace {

// The configured text is UTF-8; building a path from it directly would read it in the active code
// page on Windows. Callers that can run without a backup folder test the setting for empty first.
std::filesystem::path backupFolder(const Server& server) { return util::pathFromUTF8(server.config.BackupDirectory); }

// The listed copy the request names; nullopt, with the 404 written, when the folder lists none so named.
std::optional<catalog::BackupFile> requestedBackup(const Server& server, const http::Request& request,
                                                   http::Response& response) {
  // Stays empty when no backup folder is configured, so that case gets the same 404 as an unknown
  // name.
  std::optional<catalog::BackupFile> copy;
  // itemKey's result is dereferenced without a test, so only handlers bound under backupsPrefix
  // may call this function.
  if (!server.config.BackupDirectory.empty()) copy = catalog::findBackup(backupFolder(server), *itemKey(request, backupsPrefix));
  if (!copy) writeError(response, 404, "copia de seguranca nao encontrada");
  return copy;
}

void backups(Server& server, const http::Request&, http::Response& response) {
  std::vector<backupItem> items;
  // Without a configured folder the answer is an empty list with status 200, not an error.
  if (!server.config.BackupDirectory.empty()) {
    for (catalog::BackupFile& copy : catalog::listBackups(backupFolder(server))) {
      items.push_back(backupItem{std::move(copy.name), copy.date, copy.bytes});
    }
  }
  writeJSON(response, 200, items);
}

void downloadBackup(Server& server, const http::Request& request, http::Response& response) {
  auto copy = requestedBackup(server, request, response);
  if (!copy) return;
  // The path is built from the name in the listing, not from the request's text. Reading comes
  // before any header is set, so a failure can still be answered with a plain 500.
  auto content = util::readFileAtMost(backupFolder(server) / util::pathFromUTF8(copy->name), maxDownloadBytes);
  if (!content) {
    util::logf("download backup {}: {}", util::quote(copy->name), content.error().text());
    return writeError(response, 500, "nao foi possivel ler a copia de seguranca");
  }
  response.writeTimeout = downloadWriteTimeout;
  response.setHeader("Content-Type", "application/vnd.sqlite3");
  response.setHeader("Content-Disposition", fmt::format("attachment; filename=\"{}\"", copy->name));
  // The file is the whole database, so browsers and proxies are told not to keep it.
  response.setHeader("Cache-Control", "no-store");
  // The bytes are moved into shared ownership: a body of up to 2 GiB is not duplicated here, and
  // it lives as long as the response holds it.
  http::serveContent(request, response, {}, std::make_shared<const std::string>(std::move(*content)));
}

// Replaces the live catalogue with the chosen copy. The name for the safety copy is fixed
// beforehand, so the store, the log and the answer all use the same one.
void restoreBackup(Server& server, const http::Request& request, http::Response& response) {
  auto copy = requestedBackup(server, request, response);
  if (!copy) return;
  const std::string safetyName = catalog::safetyCopyName(server.clock());
  const std::filesystem::path folder = backupFolder(server);
  // Both paths go to the store in one call, which leaves it to Restore to set the present
  // catalogue aside and bring the copy in.
  auto restored = server.store.Restore(folder / util::pathFromUTF8(copy->name), folder / util::pathFromUTF8(safetyName));
  if (!restored) {
    const util::Error& error = restored.error();
    // These two errors concern the chosen file, so they are answered with 400 and their reason.
    // Any other failure gives a general 500, with the detail kept to the log.
    if (error.is(catalog::ErrCopyDamaged)) {
      return writeError(response, 400, "a copia escolhida esta danificada (falhou na verificacao de integridade); nada foi alterado");
    }
    if (error.is(catalog::ErrNotACatalogue)) {
      return writeError(response, 400, "o arquivo escolhido nao e uma copia do catalogo; nada foi alterado");
    }
    util::logf("restore backup {}: {}", util::quote(copy->name), error.text());
    return writeError(response, 500, "nao foi possivel restaurar a copia de seguranca");
  }
  util::logf("copia de seguranca {} restaurada; a anterior foi guardada em {}", copy->name, safetyName);
  writeJSON(response, 200, restoredAnswer{copy->name, safetyName});
}

}  // namespace

void bindBackupRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/backups", {{"GET", backups}});
  routes.guardedItemRoute(std::string(backupsPrefix), {{"GET", downloadBackup}});
  // Binds POST on the copy's name followed by "restore"; a GET on the name alone downloads it.
  routes.guardedItemActionRoute(std::string(backupsPrefix), "restore", {{"POST", restoreBackup}});
}

}  // namespace httpapi
