#include "catalog/product.h"

#include <cmath>

#include "util/text.h"

namespace catalog {

namespace {

constexpr size_t maxBarcodeBytes = 64;  // the price lookup accepts the same length
constexpr size_t maxNameChars = 120;
constexpr size_t maxUnitChars = 12;

}  // namespace

util::Status validateProduct(Product& product) {
  product.Barcode = std::string(util::trimSpace(product.Barcode));
  product.Name = std::string(util::trimSpace(product.Name));
  product.Unit = std::string(util::trimSpace(product.Unit));

  if (product.Barcode.empty() || product.Barcode.size() > maxBarcodeBytes ||
      product.Barcode.find_first_of("\r\n\t") != std::string::npos) {
    return util::Error("codigo de barras obrigatorio (ate 64 caracteres)");
  }
  if (product.Name.empty() || util::runeCount(product.Name) > maxNameChars) {
    return util::Error("nome obrigatorio (ate 120 caracteres)");
  }
  if (!(product.Price >= 0) || !std::isfinite(product.Price)) {
    return util::Error("preco deve ser um numero valido maior ou igual a zero");
  }
  if (product.Unit.empty()) product.Unit = "un";
  if (util::runeCount(product.Unit) > maxUnitChars) return util::Error("unidade deve ter ate 12 caracteres");
  return {};
}

}  // namespace catalog
