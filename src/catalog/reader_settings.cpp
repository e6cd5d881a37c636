// The terminals' configuration, kept as five rows of the settings table.
#include <string>
#include <utility>

#include "catalog/store.h"

namespace catalog {

namespace {

constexpr std::pair<const char*, std::string catalog::ReaderSettings::*> readerKeys[] = {
    {"reader.store_opening_time", &catalog::ReaderSettings::StoreOpeningTime},
    {"reader.store_closing_time", &catalog::ReaderSettings::StoreClosingTime},
    {"reader.illumination_led_color", &catalog::ReaderSettings::IlluminationLEDColor},
    {"reader.product_background_color", &catalog::ReaderSettings::ProductBackgroundColor},
    {"reader.price_background_color", &catalog::ReaderSettings::PriceBackgroundColor},
};

}  // namespace

// Each member keeps its default when its row is missing or empty.
catalog::ReaderSettings Store::ReaderSettings() {
  std::lock_guard lock(mu);
  catalog::ReaderSettings settings;
  for (const auto& [key, member] : readerKeys) {
    if (auto value = setting(key); value && !value->empty()) settings.*member = std::move(*value);
  }
  return settings;
}

util::Status Store::SaveReaderSettings(const catalog::ReaderSettings& settings) {
  std::lock_guard lock(mu);
  return inTx([&]() -> util::Status {
    for (const auto& [key, member] : readerKeys) {
      if (auto saved = setSetting(key, settings.*member); !saved) return saved;
    }
    return {};
  });
}

}  // namespace catalog
