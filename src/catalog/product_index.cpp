#include "catalog/product_index.h"

#include <algorithm>
#include <functional>

#include "util/text.h"

namespace catalog {

namespace {

void appendFolded(std::string& out, std::string_view s) {
  for (char c : s) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool isPlainText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width;
    char32_t c = util::decodeRune(s, i, width);
    if (c == 0 || (c == 0xFFFD && width == 1) || c == 0xFFFE || c == 0xFFFF) return false;
    i += width;
  }
  return true;
}

void ProductIndex::clear() {
  std::string().swap(text);
  std::vector<uint32_t>().swap(starts);
  std::vector<int64_t>().swap(rowids);
  plain = true;
}

void ProductIndex::shrink() {
  text.shrink_to_fit();
  starts.shrink_to_fit();
  rowids.shrink_to_fit();
}

void ProductIndex::add(int64_t rowid, std::string_view barcode, std::string_view name) {
  plain = plain && isPlainText(barcode) && isPlainText(name);
  starts.push_back(static_cast<uint32_t>(text.size()));
  rowids.push_back(rowid);
  appendFolded(text, barcode);
  text += '\0';
  appendFolded(text, name);
  text += '\0';
}

size_t ProductIndex::memoryBytes() const {
  return text.capacity() + starts.capacity() * sizeof(uint32_t) + rowids.capacity() * sizeof(int64_t);
}

ProductIndex::Page ProductIndex::slice(int64_t offset, int64_t limit) const {
  Page page;
  page.total = static_cast<int64_t>(rowids.size());
  if (offset >= page.total) return page;
  auto first = rowids.begin() + offset;
  auto last = first + std::min(limit, page.total - offset);
  page.rowids.assign(first, last);
  return page;
}

ProductIndex::Page ProductIndex::search(std::string_view query, int64_t offset, int64_t limit) const {
  std::string needle;
  appendFolded(needle, query);
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  Page page;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* from = begin;
  size_t entry = 0;
  while (from < end) {
    const char* hit = std::search(from, end, searcher);
    if (hit == end) break;
    auto at = static_cast<uint32_t>(hit - begin);
    entry = static_cast<size_t>(std::upper_bound(starts.begin() + static_cast<ptrdiff_t>(entry), starts.end(), at) -
                                starts.begin()) - 1;
    if (page.total >= offset && page.total - offset < limit) page.rowids.push_back(rowids[entry]);
    ++page.total;
    // One count per product, however often it holds the query.
    from = entry + 1 < starts.size() ? begin + starts[entry + 1] : end;
  }
  return page;
}

}  // namespace catalog
