#pragma once
// What the file import endpoints share with the other imports.
#include <cstddef>
#include <vector>

#include "catalog/store.h"
#include "http/message.h"
#include "httpapi/server.h"
#include "util/result.h"

namespace httpapi {

// Writes the products in one catalogue transaction and answers {"imported": n}, or 500 when the
// store fails (logged with its cause).
void finishImport(Server& server, http::Response& response, const std::vector<catalog::Product>& products);
// The same answer for products already written: count of them, or the store's failure.
void answerImport(http::Response& response, const util::Status& written, size_t count);

}  // namespace httpapi
