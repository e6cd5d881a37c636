#include "importdata/database/engine.h"

namespace importdata::database {

const util::Error ErrUnreadableValue = util::Error::sentinel("unreadable value");

const Engine* Engines::forKind(DatabaseKind kind) const {
  switch (kind) {
    case DatabaseKind::SQLite: return sqlite;
    case DatabaseKind::MySQL: return mysql;
    case DatabaseKind::PostgreSQL: return postgres;
    case DatabaseKind::Firebird: return firebird;
    case DatabaseKind::SQLServer: return sqlserver;
  }
  return nullptr;
}

}  // namespace importdata::database
