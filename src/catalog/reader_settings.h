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

// Where each member is kept: a row of the settings table.
struct ReaderSettingKey {
  const char* key;
  std::string ReaderSettings::*member;
};
inline constexpr ReaderSettingKey readerSettingKeys[] = {
    {"reader.store_opening_time", &ReaderSettings::StoreOpeningTime},
    {"reader.store_closing_time", &ReaderSettings::StoreClosingTime},
    {"reader.illumination_led_color", &ReaderSettings::IlluminationLEDColor},
    {"reader.product_background_color", &ReaderSettings::ProductBackgroundColor},
    {"reader.price_background_color", &ReaderSettings::PriceBackgroundColor},
};

}  // namespace catalog
