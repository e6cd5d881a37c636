#pragma once
// What the import endpoints share: the catalogue as the import's destination, and the answer.
#include <cstddef>

#include "http/message.h"
#include "httpapi/server.h"
#include "importdata/import_runner.h"
#include "util/result.h"

namespace httpapi {

// The store's all-or-nothing write.
importdata::ProductWriter catalogWriter(Server& server);

// {"imported": n}; a refused source is 400 with its text; a failed write is logged with its cause and
// answered 500 "nao foi possivel importar os produtos".
void answerImport(http::Response& response, const util::Result<size_t>& imported);

}  // namespace httpapi
