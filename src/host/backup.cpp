#include "host/backup.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include "catalog/backup_files.h"
#include "catalog/store.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "util/context.h"
#include "util/log.h"

namespace host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view backupPrefix = "tessalvine-";
constexpr std::string_view backupSuffix = ".db";
constexpr std::string_view keySuffix = ".secret.key";

// The copy of the secret key kept beside a database copy: "tessalvine-2025-03-05.secret.key".
fs::path keyCopyOf(const fs::path& copy) {
  std::string name = copy.filename().string();
  name.replace(name.size() - backupSuffix.size(), backupSuffix.size(), keySuffix);
  return copy.parent_path() / name;
}

// Every name so made counts, dated or not ("tessalvine-manual.db" too); ascending byte order is date
// order. A failed deletion still counts as done: the next day's retention tries again.
void applyRetention(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (catalog::isBackupName(name)) names.push_back(std::move(name));
  }
  if (ec) return;
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + backupsToKeep < names.size(); ++i) {
    fs::remove(folder / names[i], ec);
    fs::remove(keyCopyOf(folder / names[i]), ec);
  }
}

}  // namespace

std::string backupFileName(util::Time t) {
  const std::tm fields = platform::localTime(t.unixSeconds).fields;
  return fmt::format("{}{:04d}-{:02d}-{:02d}{}", backupPrefix, fields.tm_year + 1900, fields.tm_mon + 1,
                     fields.tm_mday, backupSuffix);
}

void backupIfNeeded(catalog::Store& store, const fs::path& folder, util::Time now, std::stop_token stop) {
  fs::path path = folder / backupFileName(now);
  std::error_code ec;
  if (fs::status(path, ec).type() != fs::file_type::not_found && !ec) return;
  if (auto copied = store.Backup(path, std::move(stop)); !copied) {
    util::logf("backup do banco falhou: {}", copied.error().text());
    return;
  }
  util::logf("backup gravado em {}", path.string());
  // The copy's sealed passwords open only with the key: it goes beside the copy, so that restoring both
  // files brings them back.
  if (auto key = store.Secrets().copyKeyTo(keyCopyOf(path)); !key) {
    util::logf("copia da chave de segredos falhou: {}", key.error().text());
  }
  applyRetention(folder);
}

void runDailyBackups(catalog::Store& store, const fs::path& folder, std::stop_token stop,
                     const std::function<util::Time()>& clock) {
  util::Context context(stop);
  // The copy reads and writes the whole database; the terminals' lookups go first.
  platform::lowerThreadPriority();
  do {
    backupIfNeeded(store, folder, clock(), stop);
  } while (context.sleepFor(backupCheckInterval));
}

}  // namespace host
