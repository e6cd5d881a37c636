#pragma once
// The product list held in memory: every product's rowid in list order (name without ASCII case, then
// barcode) beside its barcode and name folded to ASCII lower case. A page is then a slice of that order
// and a search one pass over the texts, where the database would read the whole table for the count and
// walk the name index up to the offset. It holds no prices: the page's rows are read from the table.
//
// The search is a byte match of the folded query in the folded texts. That is what "LIKE '%q%'" with
// escaped "%" and "_" answers as long as both sides are plain text (see isPlainText); a catalogue with
// any other text is marked, and its searches are left to SQL.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalog {

// True when s is valid UTF-8 without NUL, U+FFFE or U+FFFF. SQLite's LIKE stops at a NUL and reads
// invalid bytes and those two characters as U+FFFD, so on such texts equal characters need not be
// equal bytes.
bool isPlainText(std::string_view s);

class ProductIndex {
public:
  // The rowids of one page and the number of products that match over all pages.
  struct Page {
    std::vector<int64_t> rowids;
    int64_t total = 0;
  };

  // Drops every entry and gives the memory back.
  void clear();
  // Appends one product: callers add them in list order, or add them all and call sortByName; then
  // shrink. texts is false when barcode or name is not stored as text (SQLite orders and compares such
  // values by other rules).
  void add(int64_t rowid, std::string_view barcode, std::string_view name, bool texts = true);
  // Orders the entries as "ORDER BY name COLLATE NOCASE, barcode" does; only for a searchable list.
  void sortByName();
  void shrink();

  size_t size() const { return rowids.size(); }
  // False when some barcode or name is not plain text: searches must go to SQL then.
  bool searchable() const { return plain; }
  size_t memoryBytes() const;

  // Takes out the product with this rowid, if it is there.
  void remove(int64_t rowid);
  // Puts a product in its place in list order. barcodeOf gives the stored barcode of a listed rowid: only
  // names equal without ASCII case need it. False, with nothing changed, when the texts are not plain
  // or the list is not searchable (its order then rests on rules this does not repeat).
  bool insert(int64_t rowid, std::string_view barcode, std::string_view name,
              const std::function<std::optional<std::string>(int64_t rowid)>& barcodeOf);

  // limit products from offset (both at least 0) in list order.
  Page slice(int64_t offset, int64_t limit) const;
  // The same among the products whose barcode or name contains query without regard to ASCII case.
  // query is not empty and is plain text.
  Page search(std::string_view query, int64_t offset, int64_t limit) const;
  // The same without regard to case or accents (latin_fold.h). The texts folded so are made when first
  // needed and dropped at every change to the list; a list of ASCII texts is searched as it is.
  Page searchIgnoringAccents(std::string_view query, int64_t offset, int64_t limit);

private:
  std::string_view foldedName(size_t entry) const;
  size_t entryEnd(size_t entry) const { return entry + 1 < starts.size() ? starts[entry + 1] : text.size(); }

  // Entry i's folded barcode and name, each followed by a NUL, from starts[i] to starts[i + 1] (the
  // end of text for the last): a query, which holds no NUL, never matches across two fields.
  std::string text;
  std::vector<uint32_t> starts;
  std::vector<int64_t> rowids;
  bool plain = true;
  // Barcodes with ASCII capitals, by entry, while sortByName needs them beside their folded form.
  std::vector<std::pair<uint32_t, std::string>> casedBarcodes;
  // How often each byte occurs in text: a search looks for the query's rarest byte first.
  std::array<uint32_t, 256> byteCounts{};
  // text, starts and byteCounts of the texts folded without accents; empty until a search needs them.
  struct LooseTexts {
    std::string text;
    std::vector<uint32_t> starts;
    std::array<uint32_t, 256> byteCounts{};
  };
  std::optional<LooseTexts> loose;
};

}  // namespace catalog
