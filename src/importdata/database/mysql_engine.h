#pragma once
// MySQL and MariaDB through MariaDB Connector/C: TLS 1.2 or later required, the server's certificate
// checked against the system's trusted roots and its host name, a read-only transaction, rows streamed
// from the server. The client blocks, so each session runs on a SessionThread; its connect, read and
// write time-outs bound how long a walked-away session lingers.
#include "importdata/database/engine.h"

namespace importdata::database {

const Engine& mysqlEngine();

}  // namespace importdata::database
