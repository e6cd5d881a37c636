#pragma once
// The rules of the terminals' configuration.
#include <optional>
#include <string>
#include <string_view>

namespace httpapi {

// An hour of one or two digits up to 23, a colon and two digits of minutes up to 59; nothing else.
bool isTimeOfDay(std::string_view text);

// "#RRGGBB" after trimming and upper-casing, or nothing.
std::optional<std::string> normalizeHexColor(std::string_view text);

// "UTC-03:00", "UTC+05:30", "UTC+00:00".
std::string utcOffsetName(int offsetSeconds);

}  // namespace httpapi
