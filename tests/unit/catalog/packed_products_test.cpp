/*
 * Packs products into a PackedProducts list and reads them back as views, comparing each with the
 * product it came from. The sample list holds the largest valid product and thousands of varied
 * ones, so that entries cross from one block to the next. Views must survive a move of the list, a
 * cleared list must take products again, and a product with too long a text must be refused
 * without a trace.
 */
#include "catalog/packed_products.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Products of every size up to a valid product's largest, enough of them to fill several blocks.
std::vector<catalog::Product> assorted() {
  std::vector<catalog::Product> products;
  // 𝄞 takes four bytes in UTF-8, the most a character can, so name and unit reach their largest
  // size in bytes.
  products.push_back({repeat("9", catalog::maxBarcodeBytes), repeat("𝄞", catalog::maxNameChars), 0.01,
                      repeat("𝄞", catalog::maxUnitChars), {}});
  for (size_t i = 0; i < 3000; ++i) {
    // Name lengths run from 1 to maxNameChars and start over.
    products.push_back({std::to_string(7890000 + i), repeat("ç", i % catalog::maxNameChars + 1),
                        static_cast<double>(i) / 4, i % 3 == 0 ? "kg" : "un", {}});
  }
  return products;
}

void expectSame(const catalog::PackedProducts& packed, const std::vector<catalog::Product>& products) {
  ASSERT_EQ(packed.size(), products.size());
  size_t i = 0;
  for (catalog::ProductView view : packed) {
    const catalog::Product& want = products[i];
    ASSERT_EQ(view, (catalog::ProductView{want.Barcode, want.Name, want.Price, want.Unit})) << "product " << i;
    ++i;
  }
}

TEST(PackedProducts, KeepsEveryProductAsAddedAcrossBlocks) {
  const auto products = assorted();
  catalog::PackedProducts packed(products);
  expectSame(packed, products);
}

TEST(PackedProducts, ViewsOutliveAMoveOfTheList) {
  const auto products = assorted();
  catalog::PackedProducts packed(products);
  // Taken before the move and read after it.
  const catalog::ProductView last = packed[packed.size() - 1];
  catalog::PackedProducts moved = std::move(packed);
  EXPECT_EQ(last.Name, products.back().Name);
  EXPECT_EQ(moved[moved.size() - 1], last);
}

TEST(PackedProducts, ClearEmptiesAndTheListTakesProductsAgain) {
  catalog::PackedProducts packed(assorted());
  packed.clear();
  EXPECT_TRUE(packed.empty());
  EXPECT_TRUE(packed.begin() == packed.end());
  packed.add({"1", "Arroz", 5, "kg", {}});
  expectSame(packed, {{"1", "Arroz", 5, "kg", {}}});
}

// A product that skipped validation is refused whole, not packed past what its entry can say.
TEST(PackedProducts, RefusesTextsPastAValidProducts) {
  catalog::PackedProducts packed;
  EXPECT_THROW(packed.add({repeat("9", catalog::maxBarcodeBytes + 1), "Arroz", 1, "un", {}}), std::length_error);
  // One byte more than maxNameChars characters of four bytes each.
  EXPECT_THROW(packed.add({"1", repeat("a", 4 * catalog::maxNameChars + 1), 1, "un", {}}), std::length_error);
  EXPECT_TRUE(packed.empty());
}

}  // namespace
