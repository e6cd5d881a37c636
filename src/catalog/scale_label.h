#pragma once
// Labels printed by the store's scale for weighed goods: an EAN-13 of "2", the item's code, the package's
// total price in cents or its weight in grams, and the check digit. The store reads one only when the
// barcode names no product itself, by the layout the owner chose (off until chosen). Pure functions: the
// store and the settings endpoint share them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace catalog {

// The settings row holding the layout's name; absent means off.
inline constexpr std::string_view scaleLayoutSetting = "scale.layout";

struct ScaleLayout {
  enum class Value { price, weight };
  int codeDigits = 5;  // 4, 5 or 6; the value fills the 11 digits left between the "2" and the check digit
  Value value = Value::price;
};

// The layouts the settings offer, by name: "price-4" ("2 CCCC PPPPPPP D") to "weight-6"
// ("2 CCCCCC GGGGG D"). Scales sold in Brazil print one of these by default.
std::span<const std::string_view> scaleLayoutNames();
// nullopt for "off" and for any name not offered.
std::optional<ScaleLayout> parseScaleLayout(std::string_view name);

struct ScaleLabel {
  std::string itemCode;  // as printed, leading zeros included
  int64_t value = 0;     // cents or grams, as the layout says
};

// 13 ASCII digits beginning with "2" whose last digit is the EAN-13 check digit: cheap enough to be tried
// on every missed lookup before the layout is read.
bool isScaleBarcode(std::string_view barcode);
// The label's item code and value; nullopt when the barcode is not a scale barcode.
std::optional<ScaleLabel> readScaleLabel(std::string_view barcode, const ScaleLayout& layout);

// The package's price in reais for grams of a product priced per kg, rounded half up to the cent as
// scales print it. The price per kg counts to a hundredth of a cent, so 10.02 is exactly 1002 cents.
double weighedPrice(int64_t grams, double pricePerKg);

// What a scale label adds to a found product's answer.
struct ScaleSale {
  std::optional<double> weightKg;  // only labels that print the weight tell it
  double pricePerKg = 0;
};

}  // namespace catalog
