#pragma once
// A terminal as the registry records it.
#include <string>

#include "util/time.h"

namespace catalog {

struct Terminal {
  std::string ID;
  std::string Name;
  std::string IP;
  std::string Firmware;
  util::Time FirstSeen;
  util::Time LastSeen;
};

}  // namespace catalog
