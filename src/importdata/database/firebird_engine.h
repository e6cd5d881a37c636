#pragma once
// Firebird through its client library (the legacy C interface): encrypted wire protocol required, UTF8,
// a read-only snapshot transaction. The client ignores its own connection time-out against a server
// that accepts and never answers, so every call runs on a SessionThread: the caller's deadline holds,
// a running statement is cancelled from the caller's side, and a stuck attach is walked away from.
#include "importdata/database/engine.h"

namespace importdata::database {

const Engine& firebirdEngine();

}  // namespace importdata::database
