#include <stdlib.h>

#include "support/scoped_env.h"

namespace testenv {

// The C runtime passes the change on to the process's environment block, where Win32 calls read it.
void setVariable(const char* name, const char* value) { _putenv_s(name, value != nullptr ? value : ""); }

}  // namespace testenv
