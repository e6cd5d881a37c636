#pragma once
// What the import endpoints share: the catalogue as the import's destination, and the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/change_source.h"
#include "http/message.h"
#include "httpapi/server.h"
#include "importdata/bad_rows.h"
#include "importdata/import_runner.h"
#include "util/result.h"

namespace httpapi {

// One bad row as the answers list it: the number its reason names, and the reason.
struct badRowEntry {
  int64_t line = 0;
  std::string reason;
};
std::vector<badRowEntry> listedBadRows(const importdata::BadRows& badRows);

// The store's all-or-nothing write, recorded as an import run from source.
importdata::ProductWriter catalogWriter(Server& server, catalog::ChangeSource source);

// A source refused with status and its text; the bad rows it met, when there are any, beside the error:
// "bad_rows" (the first ones) and "more_bad_rows" (how many after them).
void writeSourceRefusal(http::Response& response, int status, const util::Error& error,
                        const importdata::BadRows& badRows);

// {"imported": n}, with "skipped" and the bad rows when the owner chose to leave them out; a refused
// source is 400 with its text and its bad rows; a failed write is logged with its cause and answered 500
// "nao foi possivel importar os produtos".
void answerImport(http::Response& response, const util::Result<size_t>& imported,
                  const importdata::BadRows& badRows = {});
// The 200 answer of a write that succeeded: {"imported": n}, with "skipped" and the bad rows left out.
void answerImported(http::Response& response, size_t imported, const importdata::BadRows& badRows);

}  // namespace httpapi
