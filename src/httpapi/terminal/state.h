#pragma once
// What the terminal services keep between requests.
#include "httpapi/terminal/firmware_state.h"

namespace httpapi {

struct terminalState {
  firmwareState firmware;  // the published firmware, behind its own lock
};

}  // namespace httpapi
