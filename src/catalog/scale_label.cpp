/*
 * Checks a scale's EAN-13 label, splits it by layout, and prices goods by weight. A listed name
 * becomes a ScaleLayout, and readScaleLabel cuts the digits by it once isScaleBarcode accepts
 * them. weighedPrice stands apart and works in integers so that halves round exactly.
 */
#include "catalog/scale_label.h"

#include <array>
#include <cmath>

namespace catalog {

namespace {

constexpr size_t ean13Digits = 13;
constexpr int labelBodyDigits = 11;  // item code and value, between the "2" and the check digit

constexpr std::array<std::string_view, 6> layoutNames = {"price-4", "price-5", "price-6",
                                                         "weight-4", "weight-5", "weight-6"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::span<const std::string_view> scaleLayoutNames() { return layoutNames; }

std::optional<ScaleLayout> parseScaleLayout(std::string_view name) {
  for (std::string_view known : layoutNames) {
    if (name != known) continue;
    ScaleLayout layout;
    layout.value = name.starts_with("weight") ? ScaleLayout::Value::weight : ScaleLayout::Value::price;
    // The names end in their digit: "weight-6" gives 6 code digits and leaves 5 for the value.
    layout.codeDigits = name.back() - '0';
    return layout;
  }
  return std::nullopt;
}

bool isScaleBarcode(std::string_view barcode) {
  if (barcode.size() != ean13Digits || barcode.front() != '2') return false;
  int sum = 0;
  for (size_t i = 0; i < ean13Digits; ++i) {
    if (!isDigit(barcode[i])) return false;
    if (i + 1 < ean13Digits) sum += (barcode[i] - '0') * (i % 2 == 0 ? 1 : 3);
  }
  // The outer % 10 turns 10 into 0. For 2000000000008 the sum is 2, so the check digit is 8.
  return (10 - sum % 10) % 10 == barcode.back() - '0';
}

std::optional<ScaleLabel> readScaleLabel(std::string_view barcode, const ScaleLayout& layout) {
  if (!isScaleBarcode(barcode)) return std::nullopt;
  const auto codeDigits = static_cast<size_t>(layout.codeDigits);
  ScaleLabel label{std::string(barcode.substr(1, codeDigits)), 0};
  for (char c : barcode.substr(1 + codeDigits, labelBodyDigits - codeDigits)) label.value = label.value * 10 + (c - '0');
  return label;
}

double weighedPrice(int64_t grams, double pricePerKg) {
  const double hundredthsOfCent = std::round(pricePerKg * 10000);
  // Beyond what the integers hold (no real price per kg), the product as the double gives it.
  if (!(hundredthsOfCent < 1e11)) return static_cast<double>(grams) * pricePerKg / 1000;
  // Adding 50000 rounds half up: 250 g at 10.02 is (25050000 + 50000) / 100000 = 251 cents. Seven
  // digits of grams times less than 1e11 fit in int64_t.
  const int64_t cents = (grams * static_cast<int64_t>(hundredthsOfCent) + 50000) / 100000;
  return static_cast<double>(cents) / 100;
}

}  // namespace catalog
