/*
 * Checks catalog::validateProduct, which both judges a product and rewrites it in place. A table
 * of products runs through it, each case expecting either acceptance or one exact error text; a
 * second test then reads back the fields it cleaned.
 */
#include "catalog/product.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Works on bytes, so a piece may be an accented letter: "é" taken 40 times gives 40 characters but
// 80 bytes.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

constexpr const char* badBarcode = "codigo de barras obrigatorio (ate 64 caracteres)";
constexpr const char* badName = "nome obrigatorio (ate 120 caracteres)";
constexpr const char* badPrice = "preco deve ser um numero valido maior ou igual a zero";
constexpr const char* badUnit = "unidade deve ter ate 12 caracteres";

TEST(ValidateProduct, RulesInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string label;
    catalog::Product product;
    const char* error;  // nullptr: accepted
  };
  // Barcodes are limited in bytes, names and units in characters: 40 two-byte letters exceed the
  // 64 allowed in a barcode, while 120 of them still fit a name. The product with barcode, name
  // and price all wrong must report the barcode.
  const Case cases[] = {
      {"plain", {"789", "Arroz", 10.5, "kg", {}}, nullptr},
      {"64-byte barcode", {repeat("1", 64), "Arroz", 1, "", {}}, nullptr},
      {"65-byte barcode", {repeat("1", 65), "Arroz", 1, "", {}}, badBarcode},
      {"40 two-byte letters", {repeat("é", 40), "Arroz", 1, "", {}}, badBarcode},
      {"blank barcode", {" \t ", "Arroz", 1, "", {}}, badBarcode},
      {"line feed inside", {"78\n9", "Arroz", 1, "", {}}, badBarcode},
      {"carriage return inside", {"78\r9", "Arroz", 1, "", {}}, badBarcode},
      {"tab inside", {"78\t9", "Arroz", 1, "", {}}, badBarcode},
      {"spaces and letters inside", {"AB 12", "Arroz", 1, "", {}}, nullptr},
      {"barcode checked before name", {"", "", -1, "", {}}, badBarcode},
      {"120 accented letters", {"1", repeat("ã", 120), 1, "", {}}, nullptr},
      {"121 letters", {"1", repeat("a", 121), 1, "", {}}, badName},
      {"blank name", {"1", "\u00a0 ", 1, "", {}}, badName},
      {"zero price", {"1", "n", 0, "", {}}, nullptr},
      {"negative zero", {"1", "n", -0.0, "", {}}, nullptr},
      {"negative price", {"1", "n", -0.01, "", {}}, badPrice},
      {"NaN", {"1", "n", nan, "", {}}, badPrice},
      {"infinity", {"1", "n", inf, "", {}}, badPrice},
      {"12-character unit", {"1", "n", 1, repeat("ç", 12), {}}, nullptr},
      {"13-character unit", {"1", "n", 1, repeat("u", 13), {}}, badUnit},
  };
  // Copied, since the table is const and validateProduct changes its argument.
  for (Case c : cases) {
    auto result = catalog::validateProduct(c.product);
    if (c.error == nullptr) {
      EXPECT_TRUE(result) << c.label << ": " << result.error().text();
    } else {
      // Stops the test here, because the next line may read error() only from a failed result.
      ASSERT_FALSE(result) << c.label;
      EXPECT_EQ(result.error().text(), c.error) << c.label;
    }
  }
}

TEST(ValidateProduct, TrimsAndDefaultsUnit) {
  // The barcode ends in an ideographic space, so trimming has to go beyond ASCII; the unit of
  // spaces counts as empty and becomes "un".
  catalog::Product product{" 789\u3000", "\tArroz tipo 1 ", 2.5, "   ", {}};
  ASSERT_TRUE(catalog::validateProduct(product));
  EXPECT_EQ(product.Barcode, "789");
  EXPECT_EQ(product.Name, "Arroz tipo 1");
  EXPECT_EQ(product.Unit, "un");
  EXPECT_EQ(product.Price, 2.5);
}

}  // namespace
