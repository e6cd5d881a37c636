/*
 * Tells whether an environment variable has content, counting an empty one as unset.
 */
#include "platform/command.h"

#include "platform/environment.h"

namespace platform {

bool environmentHas(const char* name) {
  auto value = environmentVariable(name);
  return value && !value->empty();
}

}  // namespace platform
