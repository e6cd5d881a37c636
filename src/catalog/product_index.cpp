/*
 * Builds, edits and searches one packed string of folded barcodes and names, with parallel arrays
 * that hold each entry's start and rowid under the same entry number. Store fills it through add,
 * calls sortByName when plain texts were read in table order, and then answers pages from slice
 * and the two searches. Later single writes arrive as a remove followed by an insert. A change to
 * the entries keeps text, starts, rowids and byte counts in step and drops the accent-free copy,
 * which is built again on demand. Nothing here locks: Store::ListPage calls in with its mutex
 * held.
 */
#include "catalog/product_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "catalog/latin_fold.h"
#include "util/text.h"

namespace catalog {

namespace {

// Only A to Z change, byte for byte, so the length stays the same and multi-byte UTF-8 sequences
// pass through intact.
void appendFolded(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendFolded(out, s);
  return out;
}

// Byte order, then the shorter first: SQLite's BINARY, and its NOCASE on texts already folded.
int compareBytes(std::string_view a, std::string_view b) {
  // memcmp compares bytes as unsigned, so accented letters sort after ASCII. "ab" against "abc"
  // ties over two bytes and the shorter one wins.
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

bool isPlainText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width;
    char32_t c = util::decodeRune(s, i, width);
    // A U+FFFD really present in the text takes three bytes; with a width of 1 it stands for an
    // invalid byte.
    if (c == 0 || (c == 0xFFFD && width == 1) || c == 0xFFFE || c == 0xFFFF) return false;
    i += width;
  }
  return true;
}

void ProductIndex::clear() {
  // Swapping with a temporary frees the buffer, where clear() would keep its capacity.
  std::string().swap(text);
  std::vector<uint32_t>().swap(starts);
  std::vector<int64_t>().swap(rowids);
  plain = true;
  std::vector<std::pair<uint32_t, std::string>>().swap(casedBarcodes);
  byteCounts.fill(0);
  loose.reset();
}

void ProductIndex::shrink() {
  casedBarcodes.shrink_to_fit();
  text.shrink_to_fit();
  starts.shrink_to_fit();
  rowids.shrink_to_fit();
}

void ProductIndex::add(int64_t rowid, std::string_view barcode, std::string_view name, bool texts) {
  loose.reset();
  // Once false this stays false until clear(), even if the offending product is removed.
  plain = plain && texts && isPlainText(barcode) && isPlainText(name);
  // The number stored is the entry about to be added, so casedBarcodes grows in ascending order,
  // which the binary search in sortByName relies on.
  if (std::any_of(barcode.begin(), barcode.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    casedBarcodes.emplace_back(static_cast<uint32_t>(rowids.size()), barcode);
  }
  // Taken before the texts are appended. Barcode "AB1" with name "Milk" in an empty list gives
  // start 0 and the nine bytes "ab1", NUL, "milk", NUL.
  starts.push_back(static_cast<uint32_t>(text.size()));
  rowids.push_back(rowid);
  appendFolded(text, barcode);
  text += '\0';
  appendFolded(text, name);
  text += '\0';
  for (size_t i = starts.back(); i < text.size(); ++i) ++byteCounts[static_cast<unsigned char>(text[i])];
}

void ProductIndex::sortByName() {
  loose.reset();
  // Where each entry's name starts, found once rather than at every comparison.
  std::vector<uint32_t> nameStarts(rowids.size());
  for (size_t entry = 0; entry < rowids.size(); ++entry) {
    // The first NUL ends the barcode only because plain texts hold none themselves, hence the need
    // for a searchable list.
    nameStarts[entry] = static_cast<uint32_t>(text.find('\0', starts[entry]) + 1);
  }
  auto nameAt = [&](uint32_t entry) {
    return std::string_view(text.data() + nameStarts[entry], entryEnd(entry) - 1 - nameStarts[entry]);
  };
  // Ties on the name go by the barcode as stored, not folded: "B1" comes before "a1" in byte
  // order, while the folded "b1" would come after it.
  auto barcodeAt = [&](uint32_t entry) {
    auto cased = std::lower_bound(casedBarcodes.begin(), casedBarcodes.end(), entry,
                                  [](const auto& c, uint32_t e) { return c.first < e; });
    if (cased != casedBarcodes.end() && cased->first == entry) return std::string_view(cased->second);
    return std::string_view(text.data() + starts[entry], nameStarts[entry] - 1 - starts[entry]);
  };
  std::vector<uint32_t> order(rowids.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = compareBytes(nameAt(a), nameAt(b));
    return c != 0 ? c < 0 : compareBytes(barcodeAt(a), barcodeAt(b)) < 0;
  });
  // Freed before the sorted copies are made, to lower the peak memory use.
  std::vector<uint32_t>().swap(nameStarts);
  std::string sortedText;
  sortedText.reserve(text.size());
  std::vector<uint32_t> sortedStarts;
  sortedStarts.reserve(order.size());
  std::vector<int64_t> sortedRowids;
  sortedRowids.reserve(order.size());
  for (uint32_t entry : order) {
    sortedStarts.push_back(static_cast<uint32_t>(sortedText.size()));
    sortedRowids.push_back(rowids[entry]);
    sortedText.append(text, starts[entry], entryEnd(entry) - starts[entry]);
  }
  text.swap(sortedText);
  starts.swap(sortedStarts);
  rowids.swap(sortedRowids);
  // Its entry numbers refer to the order before the sort and would now point at the wrong
  // products.
  std::vector<std::pair<uint32_t, std::string>>().swap(casedBarcodes);
}

std::string_view ProductIndex::foldedName(size_t entry) const {
  size_t from = text.find('\0', starts[entry]) + 1;
  // The 1 taken off leaves out the closing NUL.
  return std::string_view(text).substr(from, entryEnd(entry) - 1 - from);
}

void ProductIndex::remove(int64_t rowid) {
  auto found = std::find(rowids.begin(), rowids.end(), rowid);
  if (found == rowids.end()) return;
  loose.reset();
  auto entry = static_cast<size_t>(found - rowids.begin());
  size_t from = starts[entry];
  size_t length = entryEnd(entry) - from;
  // Must run before the erase, while the bytes are still there to be counted out.
  for (size_t i = from; i < from + length; ++i) --byteCounts[static_cast<unsigned char>(text[i])];
  text.erase(from, length);
  rowids.erase(found);
  starts.erase(starts.begin() + static_cast<ptrdiff_t>(entry));
  // After the erase, index entry is already the following product. Starts 0, 9, 15 without the
  // middle entry of 6 bytes become 0, 15 and then 0, 9.
  for (size_t i = entry; i < starts.size(); ++i) starts[i] -= static_cast<uint32_t>(length);
}

// A binary search finds the place, then the texts are spliced in. It does not look for an entry
// already holding this rowid, so applyProductWrites removes that first.
bool ProductIndex::insert(int64_t rowid, std::string_view barcode, std::string_view name,
                          const std::function<std::optional<std::string>(int64_t rowid)>& barcodeOf) {
  if (!plain || !isPlainText(barcode) || !isPlainText(name)) return false;
  std::string foldedBarcode = folded(barcode);
  std::string foldedNameText = folded(name);
  // The first entry that comes after the new one: name without ASCII case, then the stored barcode.
  bool failed = false;
  auto after = [&](size_t entry) {
    int c = compareBytes(foldedName(entry), foldedNameText);
    if (c != 0) return c > 0;
    std::optional<std::string> other = barcodeOf(rowids[entry]);
    // A listed row may have been deleted by a noted write not yet applied. The search then runs on
    // with a meaningless result, which is discarded below.
    if (!other) failed = true;
    return other && compareBytes(*other, barcode) > 0;
  };
  size_t low = 0, high = starts.size();
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (after(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  // Checked before anything is touched, so the list is unchanged and the caller can build it
  // again.
  if (failed) return false;
  loose.reset();
  std::string entryText = foldedBarcode + '\0' + foldedNameText + '\0';
  size_t at = low < starts.size() ? starts[low] : text.size();
  text.insert(at, entryText);
  // Shifted before the new start goes in, which must not move itself. Starts 0, 9 with 6 bytes
  // inserted at entry 1 become 0, 15 and then 0, 9, 15.
  for (size_t i = low; i < starts.size(); ++i) starts[i] += static_cast<uint32_t>(entryText.size());
  starts.insert(starts.begin() + static_cast<ptrdiff_t>(low), static_cast<uint32_t>(at));
  rowids.insert(rowids.begin() + static_cast<ptrdiff_t>(low), rowid);
  for (char c : entryText) ++byteCounts[static_cast<unsigned char>(c)];
  return true;
}

size_t ProductIndex::memoryBytes() const {
  size_t bytes = text.capacity() + starts.capacity() * sizeof(uint32_t) + rowids.capacity() * sizeof(int64_t);
  if (loose) bytes += loose->text.capacity() + loose->starts.capacity() * sizeof(uint32_t);
  return bytes;
}

ProductIndex::Page ProductIndex::slice(int64_t offset, int64_t limit) const {
  Page page;
  page.total = static_cast<int64_t>(rowids.size());
  // A page past the end is empty but still carries the total.
  if (offset >= page.total) return page;
  auto first = rowids.begin() + offset;
  // With 10 products, offset 8 and limit 5 give the last 2. Taking the minimum first avoids adding
  // offset and limit, which could overflow.
  auto last = first + std::min(limit, page.total - offset);
  page.rowids.assign(first, last);
  return page;
}

namespace {

// The entries of text (each from starts[i] to starts[i + 1]) that contain needle, counted, and the rowids
// of those from offset on, at most limit.
ProductIndex::Page searchTexts(std::string_view text, const std::vector<uint32_t>& starts,
                               const std::array<uint32_t, 256>& byteCounts, const std::vector<int64_t>& rowids,
                               std::string_view needle, int64_t offset, int64_t limit) {
  auto entryEnd = [&](size_t entry) { return entry + 1 < starts.size() ? starts[entry + 1] : text.size(); };
  // memchr runs through the text for the query's rarest byte; each stop is checked for the whole query.
  size_t anchor = 0;
  for (size_t i = 1; i < needle.size(); ++i) {
    if (byteCounts[static_cast<unsigned char>(needle[i])] < byteCounts[static_cast<unsigned char>(needle[anchor])]) {
      anchor = i;
    }
  }
  ProductIndex::Page page;
  const char* begin = text.data();
  const char* end = begin + text.size();
  size_t entry = 0;
  const char* from = begin;  // where the next match may start
  while (static_cast<size_t>(end - from) >= needle.size()) {
    // Starting anchor bytes in keeps hit from falling before from, so no match is found twice or
    // reaches back into a finished entry.
    const void* stop = std::memchr(from + anchor, needle[anchor], static_cast<size_t>(end - from) - anchor);
    if (stop == nullptr) break;
    const char* hit = static_cast<const char*>(stop) - anchor;
    // The anchor byte can turn up so near the end that the whole query no longer fits; the length
    // test must precede memcmp.
    if (static_cast<size_t>(end - hit) < needle.size() || std::memcmp(hit, needle.data(), needle.size()) != 0) {
      from = hit + 1;
      continue;
    }
    auto at = static_cast<uint32_t>(hit - begin);
    // The entry is the last one starting at or before the match: with starts 0, 9, 15, a match at
    // 10 is in entry 1. Matches only move forward, so the search resumes from the previous entry.
    entry = static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<ptrdiff_t>(entry), starts.end(), at) -
                                starts.begin()) - 1;
    // Before it is raised, total is this match's position among all matches. Counting goes on
    // after the page is full, for the total.
    if (page.total >= offset && page.total - offset < limit) page.rowids.push_back(rowids[entry]);
    ++page.total;
    // One count per product, however often it holds the query.
    from = begin + entryEnd(entry);
  }
  return page;
}

}  // namespace

ProductIndex::Page ProductIndex::search(std::string_view query, int64_t offset, int64_t limit) const {
  return searchTexts(text, starts, byteCounts, rowids, folded(query), offset, limit);
}

ProductIndex::Page ProductIndex::searchIgnoringAccents(std::string_view query, int64_t offset, int64_t limit) {
  const std::string needle = foldLatin(query);
  if (needle.empty()) return slice(offset, limit);  // only accents: everything matches, as "%%" does
  // Folded to ASCII already, the texts fold no further when none holds another byte.
  const bool ascii = std::all_of(byteCounts.begin() + 0x80, byteCounts.end(), [](uint32_t n) { return n == 0; });
  if (ascii) return searchTexts(text, starts, byteCounts, rowids, needle, offset, limit);
  if (!loose) {
    LooseTexts made;
    made.text.reserve(text.size());
    made.starts.reserve(starts.size());
    for (size_t entry = 0; entry < starts.size(); ++entry) {
      // Folding can change an entry's length, so the copy needs its own starts. Entry numbers stay
      // the same, which lets both copies share rowids.
      made.starts.push_back(static_cast<uint32_t>(made.text.size()));
      appendFoldedLatin(made.text, std::string_view(text).substr(starts[entry], entryEnd(entry) - starts[entry]));
    }
    for (char c : made.text) ++made.byteCounts[static_cast<unsigned char>(c)];
    loose = std::move(made);
  }
  return searchTexts(loose->text, loose->starts, loose->byteCounts, rowids, needle, offset, limit);
}

}  // namespace catalog
