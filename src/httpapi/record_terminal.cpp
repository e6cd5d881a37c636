#include "httpapi/wrappers.h"

namespace httpapi {

// The terminal registry is not kept yet.
void recordTerminal(Server&, const http::Request&) {}

}  // namespace httpapi
