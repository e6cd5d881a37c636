/*
 * Reads and writes UTF-8 by hand and builds the trimming, counting and validity helpers on one
 * decoder. decodeRune reports a broken byte as U+FFFD with width 1, so loops that advance by width
 * always move on and can tell it from a real U+FFFD, whose width is 3. The case helpers change A
 * to Z alone and leave other bytes as they are, so lengths never change. The trimming functions
 * and fileExtension return views into the caller's text, which must outlive them.
 */
#include "util/text.h"

namespace util {
namespace {

bool isSpaceRune(char32_t c) {
  switch (c) {
    case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Start of the character that ends at s[end-1]; invalid trailing bytes stand alone.
size_t lastRuneStart(std::string_view s, size_t end) {
  // end must be at least 1. The walk back covers at most four bytes, the longest UTF-8 sequence.
  size_t start = end - 1;
  size_t limit = end >= 4 ? end - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  size_t width;
  decodeRune(s, start, width);
  // The decoded character must end exactly at end. In "a" followed by a stray 0x80, the walk
  // reaches "a", whose width 1 stops short of end 2, so the stray byte is taken alone.
  return start + width == end ? start : end - 1;
}

}  // namespace

// pos must be below s.size(), as the first byte is read unchecked.
char32_t decodeRune(std::string_view s, size_t pos, size_t& width) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(pos);
  width = 1;
  if (c < 0x80) return c;
  size_t n;
  char32_t cp;
  char32_t min;
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values past 0x10FFFF,
  // so none of them is a valid lead byte.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; min = 0x10000; }
  else return 0xFFFD;
  // A sequence cut off by the end of the text keeps width 1, so the caller resumes at the very
  // next byte.
  if (pos + n > s.size()) return 0xFFFD;
  for (size_t i = 1; i < n; ++i) {
    if ((b(pos + i) & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (b(pos + i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past the Unicode
  // range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  width = n;
  return cp;
}

// cp is not checked: a surrogate would be written as three bytes that decodeRune refuses. For
// example, 0xE9 becomes C3 A9.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view trimLeftSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t width;
    char32_t c = decodeRune(s, begin, width);
    if (!(c != 0xFFFD || width > 1) || !isSpaceRune(c)) break;
    begin += width;
  }
  return s.substr(begin);
}

std::string_view trimSpace(std::string_view s) {
  s = trimLeftSpace(s);
  size_t begin = 0;
  size_t end = s.size();
  while (end > begin) {
    size_t start = lastRuneStart(s, end);
    size_t width;
    char32_t c = decodeRune(s, start, width);
    if (start + width != end || !isSpaceRune(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t width;
    decodeRune(s, i, width);
    i += width;
  }
  return n;
}

bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width;
    if (decodeRune(s, i, width) == 0xFFFD && width == 1) return false;
    i += width;
  }
  return true;
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool startsWithFoldASCII(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalFoldASCII(s.substr(0, prefix.size()), prefix);
}

std::string_view fileExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  // A separator after the last dot means the dot belongs to a folder: "a.b/c" has no extension.
  // ".profile" counts wholly as one, and "name." gives ".".
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

std::string hexEncode(const void* data, size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0x0F];
  }
  return out;
}

}  // namespace util
