#pragma once
// What a write of a product does to the catalogue, in the words the owner reads before and after an import.
// The dry run counts its rows with it and the run record counts its writes with it, so the preview's counts
// and the run's are the same by construction.
namespace catalog {

enum class ChangeKind { Created, PriceUp, PriceDown, NameOrUnit, Unchanged };

// Of any two records with Name, Price and Unit (a product, its values in the history, a row of a price
// list); before is null when no product has the barcode. A price change wins over a name or unit change.
template <class Before, class After>
ChangeKind classifyChange(const Before* before, const After& after) {
  if (before == nullptr) return ChangeKind::Created;
  if (after.Price > before->Price) return ChangeKind::PriceUp;
  if (after.Price < before->Price) return ChangeKind::PriceDown;
  if (after.Name != before->Name || after.Unit != before->Unit) return ChangeKind::NameOrUnit;
  return ChangeKind::Unchanged;
}

}  // namespace catalog
