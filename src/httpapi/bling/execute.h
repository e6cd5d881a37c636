#pragma once
// The Bling import for the scheduler: the same job as the panel's, run in the calling thread.
#include <cstdint>

#include "httpapi/server.h"
#include "util/error.h"
#include "util/result.h"

namespace httpapi {

// Another import holds the job slot: "importacao ja em andamento".
extern const util::Error errImportBusy;

// Runs one Bling import to its end: the number of products written, "a conta do Bling esta
// desconectada" without a connection, errImportBusy while another Bling import runs, or the job's error.
util::Result<int64_t> executeBlingImport(Server& server);

}  // namespace httpapi
