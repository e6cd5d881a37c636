#include "catalog/packed_products.h"

#include <algorithm>
#include <stdexcept>

namespace catalog {

PackedProducts::PackedProducts(std::initializer_list<Product> products) {
  for (const Product& product : products) add(product);
}

PackedProducts::PackedProducts(const std::vector<Product>& products) {
  for (const Product& product : products) add(product);
}

void PackedProducts::add(std::string_view barcode, std::string_view name, double price, std::string_view unit) {
  // Past these an entry could not say where the texts end: a caller that skipped validateProduct.
  if (barcode.size() > maxBarcodeBytes || name.size() > 4 * maxNameChars || unit.size() > 4 * maxUnitChars) {
    throw std::length_error("product texts longer than a valid product's");
  }
  // New blocks are not zeroed: their pages cost memory only once something is written to them.
  const size_t bytes = barcode.size() + name.size() + unit.size();
  if (blockSize - lastTextUsed_ < bytes) {
    texts_.emplace_back(new char[blockSize]);
    lastTextUsed_ = 0;
  }
  const size_t at = (texts_.size() - 1) * blockSize + lastTextUsed_;
  if (at > UINT32_MAX) throw std::length_error("more product text than an import holds");
  char* text = texts_.back().get() + lastTextUsed_;
  text = std::copy(barcode.begin(), barcode.end(), text);
  text = std::copy(name.begin(), name.end(), text);
  std::copy(unit.begin(), unit.end(), text);
  lastTextUsed_ += bytes;

  if (size_ % entriesPerBlock == 0) entries_.emplace_back(new Entry[entriesPerBlock]);
  entries_.back()[size_ % entriesPerBlock] = Entry{price, static_cast<uint32_t>(at), static_cast<uint16_t>(name.size()),
                                                   static_cast<uint8_t>(barcode.size()), static_cast<uint8_t>(unit.size())};
  ++size_;
}

void PackedProducts::clear() { *this = PackedProducts(); }

}  // namespace catalog
