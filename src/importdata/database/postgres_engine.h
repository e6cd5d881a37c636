#pragma once
// PostgreSQL through libpq, driven without blocking so that every wait ends at the caller's context:
// the connection, each statement and each row. Rows arrive one at a time (single-row mode), so a preview
// reads only the rows it shows. TLS modes as configured; the verifying ones check against the system's
// trusted roots.
#include "importdata/database/engine.h"

namespace importdata::database {

const Engine& postgresEngine();

}  // namespace importdata::database
