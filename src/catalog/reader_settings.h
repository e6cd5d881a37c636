#pragma once
#include <string>

namespace catalog {

// The terminals' configuration; a default-constructed value holds the defaults.
struct ReaderSettings {
  std::string StoreOpeningTime = "08:00";
  std::string StoreClosingTime = "22:00";
  std::string IlluminationLEDColor = "blue";
  std::string ProductBackgroundColor = "#FFFF00";
  std::string PriceBackgroundColor = "#FFFFFF";
};

}  // namespace catalog
