#pragma once
// Prices as people write them in price lists: "R$ 1.234,56", "1,234.56", "12,5", "12.50".
#include <optional>
#include <string_view>

namespace importdata {

// The price in text, or nothing when it is not one decimal number in full (or overflows a double).
// The last of comma and dot is the decimal separator; a lone dot is always one, so "1.234" is 1.234.
std::optional<double> parsePrice(std::string_view text);

}  // namespace importdata
