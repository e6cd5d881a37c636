/*
 * Turns a database configuration into the values a client library needs. openDatabase picks the
 * kind from the type text, then takes one of two ways: a SQLite path is made absolute and written
 * as a read-only URI, while a network database must pass validateNetworkDatabase before its port,
 * address and options are filled in. The result depends on the configuration alone, except that a
 * relative SQLite path is resolved against the process's current directory.
 */
#include "importdata/database/parameters.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <fmt/format.h>

#include "util/files.h"
#include "util/text.h"

namespace importdata {
namespace {

std::string normalType(std::string_view type) { return util::asciiLower(util::trimSpace(type)); }

struct KindInfo {
  DatabaseKind kind;
  uint16_t defaultPort;
  size_t maxNameBytes;
};

// Type names are matched after trimming and lower-casing, so " MSSQL " is found. Another name for
// SQL Server must also go into isSQLServerType, on which QueryInto's SELECT INTO check depends.
std::optional<KindInfo> kindOf(std::string_view type) {
  std::string t = normalType(type);
  if (t == "sqlite") return KindInfo{DatabaseKind::SQLite, 0, 0};
  if (t == "mysql") return KindInfo{DatabaseKind::MySQL, 3306, 128};
  if (t == "postgres" || t == "postgresql") return KindInfo{DatabaseKind::PostgreSQL, 5432, 128};
  if (t == "firebird") return KindInfo{DatabaseKind::Firebird, 3050, 1024};
  if (t == "sqlserver" || t == "mssql") return KindInfo{DatabaseKind::SQLServer, 1433, 128};
  return std::nullopt;
}

util::Result<ConnectionParameters> sqliteParameters(const DatabaseConfig& config) {
  std::string_view trimmed = util::trimSpace(config.Path);
  if (trimmed.empty()) return util::Error("sqlite path is empty");
  if (auto whole = util::checkPathText(trimmed); !whole) return whole.error();
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(util::pathFromUTF8(trimmed), ec);
  if (ec) return util::Error("sqlite path: " + ec.message());
  ConnectionParameters p;
  p.kind = DatabaseKind::SQLite;
  p.path = absolute.generic_string();
  for (char& c : p.path) {
    if (c == '\\') c = '/';
  }
  // The path is encoded before the query part is added, or the "?" that starts the parameters
  // would be escaped too: /srv/a#b.db becomes file:/srv/a%23b.db?mode=ro.
  p.uri = "file:" + sqliteURIPath(p.path) + "?mode=ro";
  return p;
}

}  // namespace

bool isSQLServerType(std::string_view type) {
  std::string t = normalType(type);
  return t == "sqlserver" || t == "mssql";
}

// Port 0 passes and later becomes the kind's default; an empty password passes too. Colons are
// allowed in the host, so a bare IPv6 address gets through.
util::Status validateNetworkDatabase(const DatabaseConfig& config) {
  if (util::trimSpace(config.Host).empty() || config.Host.size() > 253 ||
      config.Host.find_first_of("\r\n\t /\\") != std::string::npos) {
    return util::Error("invalid host");
  }
  if (config.Port < 0 || config.Port > 65535) return util::Error("invalid port");
  const size_t maxName = normalType(config.Type) == "firebird" ? 1024 : 128;
  if (util::trimSpace(config.Name).empty() || config.Name.size() > maxName) return util::Error("invalid database name");
  if (config.User.empty() || config.User.size() > 256) return util::Error("invalid user");
  if (config.Password.size() > 1024) return util::Error("invalid password");
  return {};
}

std::string sqliteURIPath(std::string_view path) {
  // The percent sign is escaped because SQLite decodes %HH in URI filenames: a file really called
  // a%20b is written a%2520b and decodes back to its own name.
  static constexpr auto kept = ~boost::urls::grammar::lut_chars("?#%");
  return boost::urls::encode(path, kept);
}

util::Result<ConnectionParameters> openDatabase(const DatabaseConfig& config) {
  auto info = kindOf(config.Type);
  if (!info) return util::Error("unknown database type");
  if (info->kind == DatabaseKind::SQLite) return sqliteParameters(config);
  if (auto ok = validateNetworkDatabase(config); !ok) return ok.error();

  ConnectionParameters p;
  p.kind = info->kind;
  p.host = config.Host;
  // The cast loses nothing: validateNetworkDatabase has already held the port to 0 through 65535.
  p.port = config.Port == 0 ? info->defaultPort : static_cast<uint16_t>(config.Port);
  // A colon in the host marks an IPv6 address: ::1 with port 5432 gives [::1]:5432, while db gives
  // db:5432. p.host itself stays without brackets.
  p.address = config.Host.find(':') != std::string::npos ? fmt::format("[{}]:{}", config.Host, p.port)
                                                          : fmt::format("{}:{}", config.Host, p.port);
  p.database = config.Name;
  p.user = config.User;
  p.password = config.Password;
  switch (info->kind) {
    case DatabaseKind::MySQL:
      p.options = {{"connect_timeout", "8"}, {"read_timeout", "30"}, {"time_zone", "UTC"}, {"tls", mysqlTLSProfile}};
      break;
    case DatabaseKind::PostgreSQL: {
      // An empty setting means the strictest mode. The comparison is exact, so "Require" is
      // refused, as are libpq's "allow" and "prefer".
      std::string mode = config.SSLMode.empty() ? "verify-full" : config.SSLMode;
      if (mode != "disable" && mode != "require" && mode != "verify-ca" && mode != "verify-full") {
        return util::Error("invalid sslmode");
      }
      p.options = {{"connect_timeout", "8"}, {"sslmode", mode}};
      break;
    }
    case DatabaseKind::Firebird:
      p.options = {{"charset", "UTF8"}, {"wire_crypt", "true"}};
      break;
    case DatabaseKind::SQLServer:
      p.options = {{"applicationintent", "ReadOnly"}, {"connection timeout", "8"}, {"database", config.Name},
                   {"encrypt", "true"}, {"trustservercertificate", "false"}};
      break;
    case DatabaseKind::SQLite: break;
  }
  return p;
}

}  // namespace importdata
