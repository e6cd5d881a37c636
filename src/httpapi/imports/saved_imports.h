#pragma once
// Saved imports and their schedules: what the profile endpoints, the schedule endpoints and the scheduler
// share inside the imports family.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/message.h"
#include "httpapi/server.h"
#include "importdata/bad_rows.h"
#include "util/context.h"
#include "util/result.h"

namespace httpapi {

inline constexpr std::string_view profileNotFound = "importacao salva nao encontrada";

// A failed load as the answer: 504 for a deadline, otherwise 400 with the error's text and the bad rows
// the load met.
void writeImportProfileError(http::Response& response, const util::Error& error,
                             const importdata::BadRows& badRows = {});

// An uploaded file's own name as kept for people: without folders, trimmed; empty when it is not
// UTF-8 or too long to show.
std::string uploadedFileName(std::string_view name);

// One import by id, as the scheduler runs it: "bling" is the Bling import, anything else a saved
// profile. The number of products written, or an error whose text is for people.
util::Result<size_t> executeImport(Server& server, std::string_view id, const util::Context& ctx);

}  // namespace httpapi
