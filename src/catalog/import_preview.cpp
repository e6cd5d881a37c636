// The dry run of an import: what its products would change, read from the catalogue in one read
// transaction and written nowhere.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "catalog/change_kind.h"
#include "catalog/store.h"
#include "util/digest.h"

namespace catalog {
namespace {

void addPrice(util::Digest& digest, double price) {
  const auto bits = std::bit_cast<uint64_t>(price);
  char raw[sizeof bits];
  std::memcpy(raw, &bits, sizeof bits);
  digest.addField(std::string_view(raw, sizeof raw));
}

struct FoundChange {
  uint32_t product;  // index in the import's list
  double oldPrice;
};

}  // namespace

util::Result<ImportChanges> Store::PreviewImport(const PackedProducts& products) {
  const ImportRows rows = importRows(products);
  ImportChanges changes;
  changes.Products = static_cast<int64_t>(products.size());
  std::vector<FoundChange> priceChanges;
  util::Digest before;

  std::lock_guard lock(mu);
  // One snapshot: every product is judged against the same committed state.
  if (auto begun = db.exec("BEGIN"); !begun) return begun.error();
  util::Status read;
  const std::vector<uint32_t>& order = rows.order;
  for (size_t at = 0; at < order.size() && read; ++at) {
    // Of a repeated barcode the last row is what the import leaves.
    if (at + 1 < order.size() && products[order[at + 1]].Barcode == products[order[at]].Barcode) continue;
    const ProductView row = products[order[at]];
    const Product after{std::string(row.Barcode), std::string(row.Name), row.Price, std::string(row.Unit), {}};
    auto q = db.query("SELECT name, price, unit FROM products WHERE barcode = ?", row.Barcode);
    if (!q) {
      read = q.error();
      break;
    }
    std::optional<Product> found;
    if (q->next()) found = Product{after.Barcode, std::string(q->text(0)), q->real(1), std::string(q->text(2)), {}};
    if (!q->status()) {
      read = q->status();
      break;
    }
    before.addField(row.Barcode);
    before.addField(found ? "found" : "absent");
    if (found) {
      before.addField(found->Name);
      addPrice(before, found->Price);
      before.addField(found->Unit);
    }
    changes.count(classifyChange(found ? &*found : nullptr, after));
    if (found && found->Price != after.Price) priceChanges.push_back({order[at], found->Price});
  }
  static_cast<void>(db.exec("COMMIT"));
  if (!read) return read.error();
  changes.Before = before.value;

  // Largest change first; equal changes in barcode order, as they were found.
  const size_t listed = std::min(priceChanges.size(), maxListedPriceChanges);
  auto larger = [&products](const FoundChange& a, const FoundChange& b) {
    const double byA = std::abs(products[a.product].Price - a.oldPrice);
    const double byB = std::abs(products[b.product].Price - b.oldPrice);
    if (byA != byB) return byA > byB;
    return products[a.product].Barcode < products[b.product].Barcode;
  };
  std::partial_sort(priceChanges.begin(), priceChanges.begin() + static_cast<std::ptrdiff_t>(listed),
                    priceChanges.end(), larger);
  for (size_t i = 0; i < listed; ++i) {
    const ProductView product = products[priceChanges[i].product];
    changes.PriceChanges.push_back(
        {std::string(product.Barcode), std::string(product.Name), priceChanges[i].oldPrice, product.Price});
  }
  changes.MorePriceChanges = static_cast<int64_t>(priceChanges.size() - listed);
  return changes;
}

}  // namespace catalog
