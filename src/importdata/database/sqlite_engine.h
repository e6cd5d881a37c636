#pragma once
// SQLite files on this server, opened read-only twice over: the read-only open flag and the URI's
// "mode=ro", with the path encoded so that it cannot add URI parameters of its own.
#include "importdata/database/engine.h"

namespace importdata::database {

const Engine& sqliteEngine();

}  // namespace importdata::database
