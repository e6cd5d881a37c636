#pragma once
// Sets or clears an environment variable for one test and puts the old value back afterwards.
#include <optional>
#include <string>

namespace testenv {

// value nullptr clears the variable.
void setVariable(const char* name, const char* value);

class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testenv
