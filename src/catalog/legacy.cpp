// The one-time import of the older JSON files into a fresh database.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "catalog/import_profile_json.h"
#include "catalog/reader_settings_json.h"
#include "catalog/store.h"
#include "json/json.h"

namespace catalog {
namespace {

namespace fs = std::filesystem;

// The shapes of the older files, read leniently: members not declared here are skipped.
struct LegacyProduct {
  std::string Barcode;  // not used: the entry's key is the barcode
  std::string Name;
  double Price = 0;
  std::string Unit;
  util::Time UpdatedAt;
};

struct LegacyLookup {
  std::string Barcode;
  std::string Name;
  double Price = 0;
  std::string Unit;
  util::Time Viewed;
};

struct LegacyCatalog {
  std::map<std::string, LegacyProduct> Products;
  std::optional<int64_t> LookupTotal;
  std::vector<LegacyLookup> History;  // newest first
  std::map<std::string, catalog::ImportProfile> ImportProfiles;
};

struct LegacyProfiles {
  std::map<std::string, catalog::ImportProfile> Profiles;
};

struct LegacyHistory {
  int64_t Total = 0;
  std::vector<LegacyLookup> Entries;  // newest first
};

struct LegacyServerConfig {
  std::string AdminPassword;
};

}  // namespace
}  // namespace catalog

template <>
struct json::Record<catalog::LegacyProduct> {
  using R = catalog::LegacyProduct;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name), json::field("price", &R::Price),
                      json::field("unit", &R::Unit), json::field("updated_at", &R::UpdatedAt));
};

template <>
struct json::Record<catalog::LegacyLookup> {
  using R = catalog::LegacyLookup;
  static constexpr auto fields =
      std::make_tuple(json::field("barcode", &R::Barcode), json::field("name", &R::Name), json::field("price", &R::Price),
                      json::field("unit", &R::Unit), json::field("viewed_at", &R::Viewed));
};

template <>
struct json::Record<catalog::LegacyCatalog> {
  using R = catalog::LegacyCatalog;
  static constexpr auto fields =
      std::make_tuple(json::field("products", &R::Products), json::field("lookup_total", &R::LookupTotal),
                      json::field("history", &R::History), json::field("import_profiles", &R::ImportProfiles));
};

template <>
struct json::Record<catalog::LegacyProfiles> {
  static constexpr auto fields = std::make_tuple(json::field("profiles", &catalog::LegacyProfiles::Profiles));
};

template <>
struct json::Record<catalog::LegacyHistory> {
  using R = catalog::LegacyHistory;
  static constexpr auto fields = std::make_tuple(json::field("total", &R::Total), json::field("entries", &R::Entries));
};

template <>
struct json::Record<catalog::LegacyServerConfig> {
  static constexpr auto fields =
      std::make_tuple(json::field("admin_password", &catalog::LegacyServerConfig::AdminPassword));
};

namespace catalog {
namespace {

// One older file into destination. A missing file is not found and no error; a file that cannot be read
// or decoded is an error.
template <class T>
util::Result<bool> readLegacyJSON(const fs::path& path, T& destination) {
  std::error_code ec;
  if (fs::status(path, ec).type() == fs::file_type::not_found) return false;
  std::string text;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return util::Error(fmt::format("open {}: cannot be read", path.string()));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception& e) {  // the stream library reports a failed read (a folder) this way
    return util::Error(fmt::format("read {}: {}", path.string(), e.what()));
  }
  json::DecodeOptions options;
  options.refuseUnknownMembers = false;
  if (auto decoded = json::decode(text, destination, options); !decoded) {
    return decoded.error().wrap(fmt::format("decode {}", path.string()));
  }
  return true;
}

}  // namespace

util::Status Store::migrateLegacy(const fs::path& folder) {
  LegacyCatalog legacyCatalog;
  LegacyProfiles profiles;
  LegacyHistory history;
  // Empty until read, so that a value the file leaves out or empty is told from one it sets.
  catalog::ReaderSettings reader{"", "", "", "", ""};
  LegacyServerConfig server;
  // Everything is read before anything is written.
  if (auto found = readLegacyJSON(folder / "catalog.json", legacyCatalog); !found) return found.error();
  if (auto found = readLegacyJSON(folder / "import-profiles.json", profiles); !found) return found.error();
  if (auto found = readLegacyJSON(folder / "lookup-history.json", history); !found) return found.error();
  auto readerFound = readLegacyJSON(folder / "reader-settings.json", reader);
  if (!readerFound) return readerFound.error();
  if (auto found = readLegacyJSON(folder / "server-config.json", server); !found) return found.error();

  const util::Time now = this->now();
  const std::string nowText = util::formatTime(now);
  productsChanged();
  return inTx([&]() -> util::Status {
    for (const auto& [barcode, record] : legacyCatalog.Products) {
      Product product{barcode, record.Name, record.Price, record.Unit, {}};
      std::string updatedAt = record.UpdatedAt.isZero() ? nowText : util::formatTime(record.UpdatedAt);
      if (auto done = writeProduct(product, updatedAt); !done) return done;
    }
    for (auto* source : {&legacyCatalog.ImportProfiles, &profiles.Profiles}) {
      for (auto& [id, profile] : *source) {
        profile.ID = id;
        if (auto done = saveProfile(profile); !done) return done;
      }
    }

    std::vector<LegacyLookup>* entries = &history.Entries;
    int64_t total = history.Total;
    if (entries->empty() && !legacyCatalog.History.empty()) {
      entries = &legacyCatalog.History;
      total = legacyCatalog.LookupTotal.value_or(total);
    }
    // The newest comes first in the files; written last, it gets the highest id, which History reads first.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      std::string viewedAt = util::formatTime(it->Viewed);
      auto done = db.exec("INSERT INTO lookup_history (barcode, name, price, unit, viewed_at) VALUES (?, ?, ?, ?, ?)",
                          it->Barcode, it->Name, it->Price, it->Unit, viewedAt);
      if (!done) return done.error();
    }
    if (int64_t n = std::max<int64_t>(total, static_cast<int64_t>(entries->size())); n > 0) {
      if (auto done = setSetting("lookup_total", std::to_string(n)); !done) return done;
    }

    if (*readerFound) {
      const catalog::ReaderSettings defaults;
      for (const auto& [key, member] : readerSettingKeys) {
        const std::string& value = (reader.*member).empty() ? defaults.*member : reader.*member;
        if (auto done = setSetting(key, value); !done) return done;
      }
    }
    // Kept as the older file had it: the credential's first load replaces it with its hash.
    if (!server.AdminPassword.empty()) {
      if (auto done = setSetting("admin_password", server.AdminPassword); !done) return done;
    }
    return {};
  });
}

}  // namespace catalog
