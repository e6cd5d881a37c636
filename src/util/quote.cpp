/*
 * Turns a text into one double-quoted token by decoding it character by character and either
 * copying a character's original bytes or writing an escape for it. decodeRune supplies the code
 * point and its width in bytes; the width both moves the loop forward and tells a broken byte from
 * a real U+FFFD. Quote and backslash are tested before printability, because they are printable
 * and would otherwise be copied bare.
 */
#include "util/quote.h"

#include <fmt/format.h>

#include "util/text.h"

namespace util {
namespace {

// Characters Go does not print as they are: controls, separators other than the space, format
// characters, private use and non-characters.
bool isPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  switch (c) {
    case 0xA0: case 0xAD: case 0x061C: case 0x06DD: case 0x070F: case 0x1680: case 0x180E: case 0x202F:
    case 0x205F: case 0x3000: case 0xFEFF: case 0x110BD: case 0xE0001:
      return false;
    default:
      break;
  }
  auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
  // The last test catches the two non-characters that end every plane: 0x1FFFE & 0xFFFE and
  // 0x1FFFF & 0xFFFE both give 0xFFFE.
  return !(in(0x0600, 0x0605) || in(0x2000, 0x200F) || in(0x2028, 0x202E) || in(0x2060, 0x206F) ||
           in(0xE000, 0xF8FF) || in(0xFFF9, 0xFFFB) || in(0x1BCA0, 0x1BCA3) || in(0x1D173, 0x1D17A) ||
           in(0xE0020, 0xE007F) || in(0xF0000, 0x10FFFF) || (c & 0xFFFE) == 0xFFFE);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t width;
    char32_t c = decodeRune(text, i, width);
    if (c == 0xFFFD && width == 1) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (isPrintable(c)) {
      out.append(text.substr(i, width));
    } else {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
          } else if (c < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
          }
      }
    }
    i += width;
  }
  out.push_back('"');
  return out;
}

}  // namespace util
