/*
 * Gathers the five adapters into one Engines table, built on the first call and shared by later
 * ones; it holds pointers to engines that live as long as the program.
 */
#include "importdata/database/engines.h"

#include "importdata/database/firebird_engine.h"
#include "importdata/database/mysql_engine.h"
#include "importdata/database/postgres_engine.h"
#include "importdata/database/sqlite_engine.h"
#include "importdata/database/sqlserver_engine.h"

namespace importdata::database {

const Engines& allEngines() {
  static const Engines engines{
      .sqlite = &sqliteEngine(),
      .mysql = &mysqlEngine(),
      .postgres = &postgresEngine(),
      .firebird = &firebirdEngine(),
      .sqlserver = &sqlserverEngine(),
  };
  return engines;
}

}  // namespace importdata::database
