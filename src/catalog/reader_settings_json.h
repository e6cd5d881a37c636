#pragma once
// The JSON members of the terminals' configuration: one form for the API and the older files.
#include <tuple>

#include "catalog/reader_settings.h"
#include "json/json.h"

template <>
struct json::Record<catalog::ReaderSettings> {
  using R = catalog::ReaderSettings;
  static constexpr auto fields = std::make_tuple(
      json::field("store_opening_time", &R::StoreOpeningTime), json::field("store_closing_time", &R::StoreClosingTime),
      json::field("illumination_led_color", &R::IlluminationLEDColor),
      json::field("product_background_color", &R::ProductBackgroundColor),
      json::field("price_background_color", &R::PriceBackgroundColor));
};
