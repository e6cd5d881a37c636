#pragma once
// One request read from bytes exactly as the server reads it from a connection, without sockets: for
// tests and the fuzz target.
#include <cstddef>
#include <string_view>

#include "http/message.h"

namespace http {

struct ParseResult {
  enum class Kind { complete, incomplete, refused };
  Kind kind = Kind::incomplete;
  int status = 0;         // refused: the status the server answers with before closing
  size_t consumed = 0;    // bytes of the input that belong to this request
  bool keepAlive = false; // complete: whether the connection may carry another request
};

ParseResult parseRequest(std::string_view bytes, size_t maxHeaderBytes, size_t maxBodyBytes, Request& out);

}  // namespace http
