#include "support/scoped_env.h"

#include <cstdlib>

namespace testenv {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  setVariable(name, value);
}

ScopedEnv::~ScopedEnv() { setVariable(name_, old_ ? old_->c_str() : nullptr); }

}  // namespace testenv
