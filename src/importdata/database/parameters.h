#pragma once
// Where an external database is and how to reach it: the administrator's configuration, its checks, and
// the connection parameters each kind of client receives. Nothing here connects.
#include <cstdint>
#include <map>
#include <string>

#include "catalog/import_profile.h"
#include "util/result.h"

namespace importdata {

// The administrator's description of an external database, as saved import profiles keep it.
using DatabaseConfig = catalog::DatabaseConfig;

enum class DatabaseKind { SQLite, MySQL, PostgreSQL, Firebird, SQLServer };

// What reaches the client library, by kind:
// - SQLite: path (absolute, forward slashes) and uri, the read-only URI filename.
// - network kinds: host, port (the default one for 0), address ("host:port", IPv6 hosts in brackets),
//   database, user, password, and the kind's settings in options, in key order.
struct ConnectionParameters {
  DatabaseKind kind = DatabaseKind::SQLite;
  std::string path;
  std::string uri;
  std::string host;
  uint16_t port = 0;
  std::string address;
  std::string database;
  std::string user;
  std::string password;
  std::map<std::string, std::string> options;
};

// The name the MySQL client's TLS settings go by: TLS 1.2 at least, the server's certificate checked
// against the system's trusted roots and its host name.
inline constexpr const char* mysqlTLSProfile = "tessalvine-verify";

// True for "sqlserver" and "mssql", ignoring surrounding white space and letter case.
bool isSQLServerType(std::string_view type);

// The checks of host, port, database name and credentials for the network kinds. The reason stays inside
// the process: callers report every refusal with one generic message.
util::Status validateNetworkDatabase(const DatabaseConfig& config);

// The connection parameters for config, or why it cannot be connected to (unknown type, a failed check,
// an empty SQLite path, a PostgreSQL TLS mode other than the four accepted).
util::Result<ConnectionParameters> openDatabase(const DatabaseConfig& config);

// The path written into a SQLite URI filename: "?", "#" and "%" percent-encoded, so that nothing in a
// path can end it or add parameters.
std::string sqliteURIPath(std::string_view path);

}  // namespace importdata
