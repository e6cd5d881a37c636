#pragma once
// The rules of the terminal registry.
#include <cstddef>
#include <string>
#include <string_view>

#include "http/message.h"
#include "httpapi/server.h"
#include "util/time.h"

namespace httpapi {

// Trims white space at both ends, then drops everything outside printable ASCII and every "/", and keeps
// the first max bytes. Dropping after trimming can leave a space at either end.
std::string cleanHeader(std::string_view value, size_t max);

// Online while at most five minutes have passed since lastSeen (a lastSeen in the future included).
bool terminalOnline(util::Time lastSeen, util::Time now);

// Records the terminal a request comes from, when it comes from one. Its failures are logged and never
// change the answer.
void recordTerminal(Server& server, const http::Request& request);

}  // namespace httpapi
