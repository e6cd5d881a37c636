#include "platform/local_time.h"

namespace platform {

LocalTime localTime(int64_t unixSeconds) {
  std::time_t s = static_cast<std::time_t>(unixSeconds);
  LocalTime out;
  localtime_r(&s, &out.fields);
  out.offsetSeconds = static_cast<int32_t>(out.fields.tm_gmtoff);
  return out;
}

std::optional<int64_t> fromLocalTime(std::tm fields) {
  fields.tm_isdst = -1;
  std::tm copy = fields;
  std::time_t t = std::mktime(&copy);
  if (t == static_cast<std::time_t>(-1) && !(copy.tm_year == 69 && copy.tm_mon == 11 && copy.tm_mday == 31)) {
    return std::nullopt;
  }
  return static_cast<int64_t>(t);
}

}  // namespace platform
