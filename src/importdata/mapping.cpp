#include "importdata/mapping.h"

#include <fmt/format.h>

#include "catalog/product_rules.h"
#include "importdata/limits.h"
#include "importdata/price.h"
#include "util/text.h"

namespace importdata {

util::Status validateImportMapping(const Mapping& m, size_t columnCount) {
  auto isColumn = [columnCount](int c) { return c >= 0 && static_cast<size_t>(c) < columnCount; };
  if (!isColumn(m.Barcode) || !isColumn(m.Name) || !isColumn(m.Price)) {
    return util::Error("selecione as colunas de codigo de barras, produto e preco");
  }
  if (m.Barcode == m.Name || m.Barcode == m.Price || m.Name == m.Price) {
    return util::Error("codigo de barras, produto e preco devem usar colunas diferentes");
  }
  if (m.Unit < -1 || (m.Unit >= 0 && !isColumn(m.Unit))) return util::Error("selecione uma coluna de unidade valida");
  if (m.Unit >= 0 && (m.Unit == m.Barcode || m.Unit == m.Name || m.Unit == m.Price)) {
    return util::Error("a coluna da unidade deve ser diferente das outras colunas");
  }
  return {};
}

util::Result<std::vector<catalog::Product>> mapImportProducts(const Table& table, const Mapping& mapping) {
  if (auto valid = validateImportMapping(mapping, table.Headers.size()); !valid) return valid.error();
  if (table.Rows.empty() || table.Rows.size() > maxImportedProducts) {
    return util::Error(fmt::format("a importacao deve conter entre 1 e {} produtos", maxImportedProducts));
  }

  std::vector<catalog::Product> products;
  products.reserve(table.Rows.size());
  for (size_t i = 0; i < table.Rows.size(); ++i) {
    const auto& row = table.Rows[i];
    const size_t n = i + 2;
    auto cell = [&row](int column) {
      return column >= 0 && static_cast<size_t>(column) < row.size() ? util::trimSpace(row[column]) : std::string_view();
    };
    auto price = parsePrice(cell(mapping.Price));
    if (!price) return util::Error(fmt::format("preco invalido na linha {}", n));

    catalog::Product product;
    product.Barcode = cell(mapping.Barcode);
    product.Name = cell(mapping.Name);
    product.Price = *price;
    product.Unit = "un";
    if (auto unit = cell(mapping.Unit); !unit.empty()) product.Unit = unit;
    if (auto valid = catalog::validateProduct(product); !valid) {
      return util::Error(fmt::format("linha {}: {}", n, valid.error().text()));
    }
    products.push_back(std::move(product));
  }
  return products;
}

}  // namespace importdata
