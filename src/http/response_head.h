#pragma once
// The status line and header fields of a response as the server sends them.
#include <string>
#include <string_view>

#include "http/message.h"

namespace http {

struct ResponseFraming {
  bool headRequest = false;  // answer to HEAD: the headers of the GET, no body
  bool http10 = false;       // the request was HTTP/1.0
  bool keepAlive = true;     // the connection stays open for another request
};

// Writes the head of response into head and returns the body bytes to send after it. The server owns
// Content-Length (always the body's size; a HEAD answer may keep the handler's), Connection, and fills
// in Date and a sniffed Content-Type when the handler left them out. Header fields with an invalid
// name are dropped and line breaks in values become spaces, so no handler can split the response.
std::string_view writeResponseHead(const Response& response, const ResponseFraming& framing, std::string& head);

// True when the handler asked for the connection to close after this response.
bool asksToClose(const Response& response);

// The default type of a body whose handler set none: text when it holds no control bytes.
std::string_view sniffContentType(std::string_view body);

// The current time as an HTTP date: "Mon, 02 Jan 2006 15:04:05 GMT".
std::string_view httpDate();

}  // namespace http
