#pragma once
// Every engine the program connects to, for the callers of Query.
#include "importdata/database/engine.h"

namespace importdata::database {

const Engines& allEngines();

}  // namespace importdata::database
