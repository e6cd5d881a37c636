/*
 * Normalises a product in place and then checks it, so a refused product may already have been
 * trimmed.
 */
#include "catalog/product.h"

#include <cmath>

#include "util/text.h"

namespace catalog {

namespace {

// In place: an import's cells come trimmed already, and a copy of each would cost an allocation a field.
void trim(std::string& s) {
  std::string_view kept = util::trimSpace(s);
  // The tail is cut first, while kept still points at the right bytes: for "  ab " this erases
  // from 4, and the next line drops the first 2.
  s.erase(static_cast<size_t>(kept.data() - s.data()) + kept.size());
  s.erase(0, static_cast<size_t>(kept.data() - s.data()));
}

}  // namespace

util::Status validateProduct(Product& product) {
  trim(product.Barcode);
  trim(product.Name);
  trim(product.Unit);

  if (product.Barcode.empty() || product.Barcode.size() > maxBarcodeBytes ||
      product.Barcode.find_first_of("\r\n\t") != std::string::npos) {
    return util::Error("codigo de barras obrigatorio (ate 64 caracteres)");
  }
  if (product.Name.empty() || util::runeCount(product.Name) > maxNameChars) {
    return util::Error("nome obrigatorio (ate 120 caracteres)");
  }
  // Written as a negation so that NaN, which fails every comparison, is refused too; isfinite then
  // stops infinity.
  if (!(product.Price >= 0) || !std::isfinite(product.Price)) {
    return util::Error("preco deve ser um numero valido maior ou igual a zero");
  }
  if (product.Unit.empty()) product.Unit = "un";
  if (util::runeCount(product.Unit) > maxUnitChars) return util::Error("unidade deve ter ate 12 caracteres");
  return {};
}

}  // namespace catalog
