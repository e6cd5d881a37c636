// The terminals' configuration, kept as five rows of the settings table.
#include <string>

#include "catalog/store.h"

namespace catalog {

// Each member keeps its default when its row is missing or empty.
catalog::ReaderSettings Store::ReaderSettings() {
  std::lock_guard lock(mu);
  catalog::ReaderSettings settings;
  for (const auto& [key, member] : readerSettingKeys) {
    if (auto value = setting(key); value && !value->empty()) settings.*member = std::move(*value);
  }
  return settings;
}

util::Status Store::SaveReaderSettings(const catalog::ReaderSettings& settings) {
  std::lock_guard lock(mu);
  return inTx([&]() -> util::Status {
    for (const auto& [key, member] : readerSettingKeys) {
      if (auto saved = setSetting(key, settings.*member); !saved) return saved;
    }
    return {};
  });
}

}  // namespace catalog
