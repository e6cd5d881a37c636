/*
 * Checks how 13-digit scale labels are recognised, split by a named layout into item code and
 * value, and how a weight becomes a price. Labels are written as twelve digits and completed by
 * withCheckDigit.
 */
#include "catalog/scale_label.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The twelve digits and their EAN-13 check digit.
std::string withCheckDigit(const std::string& twelve) {
  int sum = 0;
  // Weights alternate 1 and 3 from the left: 212340001990 sums to 18 + 3 * 13 = 57, so the check
  // digit is 3. The outer % 10 turns a 10 into 0.
  for (size_t i = 0; i < twelve.size(); ++i) sum += (twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

TEST(ScaleLabel, ReadsEachLayout) {
  struct Case {
    std::string layout;
    std::string twelve;  // the label without its check digit
    std::string itemCode;
    int64_t value;
  };
  // The layout's number is the length of the item code after the leading 2; the remaining digits
  // are the value. Under price-5, 200123001990 splits into 00123 and 001990. Codes stay text,
  // keeping their zeros.
  const Case cases[] = {
      {"price-4", "212340001990", "1234", 1990},  {"price-5", "200123001990", "00123", 1990},
      {"price-6", "200123412345", "001234", 12345}, {"weight-4", "298700000347", "9870", 347},
      {"weight-5", "256789012500", "56789", 12500}, {"weight-6", "2123456" "00999", "123456", 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    auto layout = catalog::parseScaleLayout(c.layout);
    ASSERT_TRUE(layout);
    auto label = catalog::readScaleLabel(withCheckDigit(c.twelve), *layout);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->itemCode, c.itemCode);
    EXPECT_EQ(label->value, c.value);
  }
}

TEST(ScaleLabel, RefusesWhatIsNotAScaleLabelOrLayout) {
  const std::string good = withCheckDigit("200123001990");
  std::string badCheck = good;
  badCheck.back() = static_cast<char>('0' + (good.back() - '0' + 1) % 10);
  std::string letter = good;
  letter[5] = 'a';
  // 700123001990 gets a correct check digit, so only its first digit can cause the refusal.
  for (const std::string& barcode : {badCheck, letter, withCheckDigit("700123001990"), good.substr(1), good + "0",
                                     std::string("")}) {
    EXPECT_FALSE(catalog::isScaleBarcode(barcode)) << barcode;
  }
  EXPECT_TRUE(catalog::isScaleBarcode(good));
  for (const char* name : {"off", "", "price-3", "price-7", "weight", "PRICE-5"}) {
    EXPECT_FALSE(catalog::parseScaleLayout(name)) << name;
  }
  for (std::string_view name : catalog::scaleLayoutNames()) EXPECT_TRUE(catalog::parseScaleLayout(name)) << name;
}

// Half a cent goes up, as scales print it, also where the double of the price per kg lies just below.
TEST(ScaleLabel, WeighedPriceRoundsToTheCent) {
  struct Case {
    int64_t grams;
    double perKg;
    double price;
  };
  const Case cases[] = {
      {250, 10.02, 2.51},  // 2.505: the double of 10.02 is 10.0199999...
      {347, 29.90, 10.38},  // 10.3753
      {125, 10.10, 1.26},   // 1.2625
      {1000, 39.99, 39.99}, {0, 50, 0}, {999999, 0.01, 10.0},
  };
  // Grams times price per kg over 1000, to the cent: 999999 g at 0.01 is 9.99999, hence 10.00.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(catalog::weighedPrice(c.grams, c.perKg), c.price) << c.grams << " g";
}

}  // namespace
