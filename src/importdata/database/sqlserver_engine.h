#pragma once
// Microsoft SQL Server through FreeTDS's db-lib: TLS required with the certificate checked against the
// system's trusted roots and the host name, the read-only application intent, the query run without a
// transaction. db-lib blocks; each session runs on a SessionThread, bounded by db-lib's own login and
// query time-outs once walked away from.
#include <string>

#include "importdata/database/engine.h"

namespace importdata::database {

const Engine& sqlserverEngine();

// The FreeTDS settings that db-lib cannot take per connection (it reads them from a configuration file).
std::string freetdsConfiguration(const std::string& trustedRoots);

}  // namespace importdata::database
