// Saved imports: the profiles in their table, and the runs that write a profile's products together with
// its run data.
#include <fmt/format.h>

#include "catalog/import_profile_json.h"
#include "catalog/store.h"
#include "util/log.h"
#include "util/quote.h"

namespace catalog {

std::vector<ImportProfile> Store::ImportProfiles() {
  std::lock_guard lock(mu);
  auto q = db.query("SELECT data FROM import_profiles ORDER BY name COLLATE NOCASE");
  if (!q) return {};
  std::vector<catalog::ImportProfile> profiles = scanProfiles(*q);
  // Listings never carry a password, sealed or not.
  for (auto& profile : profiles) profile.Database.Password.clear();
  return profiles;
}

std::optional<ImportProfile> Store::ImportProfile(std::string_view id) {
  std::lock_guard lock(mu);
  return profileLocked(id);
}

// The first run of a saved import is the file or database import the owner just made.
util::Status Store::SaveImportProfile(const PackedProducts& products, catalog::ImportProfile profile,
                                      StartedBy startedBy) {
  ImportRows rows = importRows(products);
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  const SourceKind kind = profile.Source == "database" ? SourceKind::Database : SourceKind::File;
  return writeRun(profile, rows, {kind, profile.Name, startedBy});
}

util::Status Store::RunImportProfile(std::string_view id, const PackedProducts& products, StartedBy startedBy) {
  ImportRows rows = importRows(products);
  std::lock_guard writes(productWrites);
  std::lock_guard lock(mu);
  // Read again under the lock: the run writes back the stored definition, not a copy read before the load,
  // and its password as stored: one that did not open (a missing key) is kept, never replaced by nothing.
  auto profile = profileLocked(id, true);
  if (!profile) return ErrNotFound;
  const SourceKind kind = startedBy == StartedBy::Scheduler ? SourceKind::ScheduledImport : SourceKind::SavedImport;
  return writeRun(*profile, rows, {kind, profile->Name, startedBy}, true);
}

util::Status Store::DeleteImportProfile(std::string_view id) {
  std::lock_guard lock(mu);
  auto removed = db.exec("DELETE FROM import_profiles WHERE id = ?", id);
  if (!removed) return removed.error();
  if (*removed == 0) return ErrNotFound;
  return {};
}

std::optional<ImportProfile> Store::profileLocked(std::string_view id, bool sealed) {
  auto q = db.query("SELECT data FROM import_profiles WHERE id = ?", id);
  if (!q) return std::nullopt;
  auto profiles = scanProfiles(*q, 1);
  if (profiles.empty()) return std::nullopt;
  catalog::ImportProfile& profile = profiles.front();
  if (sealed) return std::move(profile);
  auto password = Secrets().reveal(profile.Database.Password);
  if (password) {
    profile.Database.Password = std::move(*password);
  } else {
    // The profile still runs, and its database refuses the login: the administrator sees why.
    util::logf("read password of import profile {}: {}", util::quote(profile.ID), password.error().text());
    profile.Database.Password.clear();
  }
  return std::move(profile);
}

std::vector<ImportProfile> Store::scanProfiles(sqlite::Query& rows, size_t limit) {
  std::vector<catalog::ImportProfile> profiles;
  while (profiles.size() < limit && rows.next()) {
    catalog::ImportProfile profile;
    if (json::decode(rows.text(0), profile)) profiles.push_back(std::move(profile));
  }
  return profiles;
}

bool Store::holdsSealedValues() {
  const std::string sealedMember = "\"" + std::string(util::SecretBox::prefix());
  auto q = db.query(
      "SELECT EXISTS (SELECT 1 FROM import_profiles WHERE instr(data, ?1) > 0) "
      "OR EXISTS (SELECT 1 FROM settings WHERE instr(value, ?1) > 0)",
      sealedMember);
  // Unknown counts as yes: a key is better left unmade than made over values that need the old one.
  if (!q || !q->next()) return true;
  return q->integer(0) != 0;
}

util::Status Store::saveProfile(const catalog::ImportProfile& profile, bool passwordAsStored) {
  catalog::ImportProfile stored = profile;
  // A run writes back the password as stored: sealed, it is kept as it is (it may not open now); clear
  // text of older data is sealed.
  if (!passwordAsStored || !util::SecretBox::isSealed(profile.Database.Password)) {
    auto sealed = Secrets().seal(profile.Database.Password);
    if (!sealed) return sealed.error().wrap("seal import profile password");
    stored.Database.Password = std::move(*sealed);
  }
  std::string data = json::encode(stored);
  auto done = db.exec(
      "INSERT INTO import_profiles (id, name, data) VALUES (?, ?, ?) "
      "ON CONFLICT(id) DO UPDATE SET name = excluded.name, data = excluded.data",
      stored.ID, stored.Name, data);
  if (!done) return done.error();
  return {};
}

util::Status Store::writeRun(catalog::ImportProfile& profile, const ImportRows& rows, const ChangeSource& source,
                             bool passwordAsStored) {
  util::Time ran = now();
  profile.LastRun = ran;
  profile.LastImported = static_cast<int64_t>(rows.products.size());
  return writeImport(
      rows, util::formatTime(ran), [&] { return saveProfile(profile, passwordAsStored); }, source);
}

}  // namespace catalog
