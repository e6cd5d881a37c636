#include "util/hostport.h"

namespace util {

bool splitHostPort(std::string_view address, std::string_view& host, std::string_view& port) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view h;
  size_t bracketsFrom = 0;  // where a '[' may no longer appear
  size_t closeFrom = 0;     // where a ']' may no longer appear
  if (address.front() == '[') {
    auto close = address.find(']');
    // The closing bracket must sit just before the last colon.
    if (close == std::string_view::npos || close + 1 != colon) return false;
    h = address.substr(1, close - 1);
    bracketsFrom = 1;
    closeFrom = close + 1;
  } else {
    h = address.substr(0, colon);
    if (h.find(':') != std::string_view::npos) return false;
  }
  if (address.find('[', bracketsFrom) != std::string_view::npos) return false;
  if (address.find(']', closeFrom) != std::string_view::npos) return false;
  host = h;
  port = address.substr(colon + 1);
  return true;
}

}  // namespace util
