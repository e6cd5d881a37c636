#include "importdata/database/engines.h"

#include "importdata/database/sqlite_engine.h"

namespace importdata::database {

const Engines& allEngines() {
  static const Engines engines{
      .sqlite = &sqliteEngine(),
  };
  return engines;
}

}  // namespace importdata::database
