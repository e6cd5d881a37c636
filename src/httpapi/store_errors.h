#pragma once
// A failed store operation, as an answer: the row that is not there is the client's 404 with its message;
// anything else is the server's fault, logged with its cause and answered 500 with a message for people
// that never carries the cause.
#include <string_view>

#include "http/message.h"
#include "util/error.h"

namespace httpapi {

struct StoreFailure {
  std::string_view notFound;  // 404 message for catalog::ErrNotFound; empty: treated as any other failure
  std::string_view failed;    // 500 message
  std::string_view logAs;     // context of the log line: "delete product \"123\""
};

void answerStoreError(http::Response& response, const util::Error& error, const StoreFailure& messages);

}  // namespace httpapi
