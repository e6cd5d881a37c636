#include <stdlib.h>

#include "support/scoped_env.h"

namespace testenv {

void setVariable(const char* name, const char* value) {
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
}

}  // namespace testenv
