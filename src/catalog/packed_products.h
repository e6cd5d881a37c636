#pragma once
// An import's products as it holds them between reading its source and writing the catalogue: all their
// texts in blocks of one arena, and for each product a 16-byte entry (price, where its texts are, their
// sizes). A vector of Product takes 120 bytes a product, and a heap block for each name past 15
// characters; here a 50,000-row price list takes little more than its text. Texts and entries grow a
// block at a time and never move, so a list never holds a copy of itself while it grows.
//
// Products are appended, never changed, and read back as views into the list; clear drops them all.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/product.h"

namespace catalog {

// One product of a PackedProducts. Its texts live as long as the list, which may be moved meanwhile.
struct ProductView {
  std::string_view Barcode;
  std::string_view Name;
  double Price = 0;
  std::string_view Unit;

  bool operator==(const ProductView&) const = default;
};

class PackedProducts {
public:
  class Iterator;

  PackedProducts() = default;
  // For a few products at hand (tests, small callers).
  PackedProducts(std::initializer_list<Product> products);
  explicit PackedProducts(const std::vector<Product>& products);

  PackedProducts(PackedProducts&&) = default;
  PackedProducts& operator=(PackedProducts&&) = default;

  // Appends a product as validateProduct leaves it: its texts are then within the sizes an entry records.
  void add(const Product& product) { add(product.Barcode, product.Name, product.Price, product.Unit); }
  void add(std::string_view barcode, std::string_view name, double price, std::string_view unit);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Inline: the store's sort by barcode reads products here some million times an import.
  ProductView operator[](size_t i) const {
    const Entry& entry = entries_[i / entriesPerBlock][i % entriesPerBlock];
    const char* barcode = texts_[entry.at / blockSize].get() + entry.at % blockSize;
    const char* name = barcode + entry.barcodeSize;
    const char* unit = name + entry.nameSize;
    return ProductView{{barcode, entry.barcodeSize}, {name, entry.nameSize}, entry.price, {unit, entry.unitSize}};
  }
  Iterator begin() const;
  Iterator end() const;

  // Drops every product and gives the memory back.
  void clear();

private:
  static constexpr size_t blockSize = 64 * 1024;
  // A valid product's texts, at up to four bytes a character, fit an entry's sizes and one block.
  static_assert(maxBarcodeBytes <= UINT8_MAX && 4 * maxNameChars <= UINT16_MAX && 4 * maxUnitChars <= UINT8_MAX);
  static_assert(maxBarcodeBytes + 4 * (maxNameChars + maxUnitChars) <= blockSize);

  // The texts are barcode, name and unit one after the other from `at`, the offset in the arena as if
  // its blocks were one: a product never straddles two blocks.
  struct Entry {
    double price;
    uint32_t at;
    uint16_t nameSize;
    uint8_t barcodeSize;
    uint8_t unitSize;
  };
  static_assert(sizeof(Entry) == 16);
  static constexpr size_t entriesPerBlock = blockSize / sizeof(Entry);

  std::vector<std::unique_ptr<char[]>> texts_;
  size_t lastTextUsed_ = blockSize;  // no block yet reads as a full one
  std::vector<std::unique_ptr<Entry[]>> entries_;
  size_t size_ = 0;
};

class PackedProducts::Iterator {
public:
  using iterator_category = std::input_iterator_tag;  // views made on the way, not references
  using value_type = ProductView;
  using difference_type = std::ptrdiff_t;
  using reference = ProductView;
  using pointer = void;

  Iterator() = default;
  ProductView operator*() const { return (*list_)[i_]; }
  Iterator& operator++() {
    ++i_;
    return *this;
  }
  Iterator operator++(int) {
    Iterator before = *this;
    ++i_;
    return before;
  }
  bool operator==(const Iterator& other) const { return i_ == other.i_; }

private:
  friend class PackedProducts;
  Iterator(const PackedProducts* list, size_t i) : list_(list), i_(i) {}

  const PackedProducts* list_ = nullptr;
  size_t i_ = 0;
};

inline PackedProducts::Iterator PackedProducts::begin() const { return Iterator(this, 0); }
inline PackedProducts::Iterator PackedProducts::end() const { return Iterator(this, size()); }

}  // namespace catalog
