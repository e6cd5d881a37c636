/*
 * Folds UTF-8 text in one pass: ASCII bytes take a short path, while each wider code point is
 * decoded and then replaced by its base letter, dropped as an accent or copied through. Output is
 * appended, so what the caller's string already holds stays.
 */
#include "catalog/latin_fold.h"

#include "util/text.h"

namespace catalog {

namespace {

// Made by scripts/latin-fold-table (Unicode 14.0.0): each code point's base letter, "." where none.
constexpr std::string_view latinFrom00C0 =
    "aaaaaa.ceeeeiiii.nooooo..uuuuy..aaaaaa.ceeeeiiii.nooooo..uuuuy.y"  // U+00C0
    "aaaaaaccccccccdd..eeeeeeeeeegggggggghh..iiiiiiiii...jjkk.llllll."  // U+0100
    "...nnnnnn...oooooo..rrrrrrsssssssstttt..uuuuuuuuuuuuwwyyyzzzzzz."  // U+0140
    "................................oo.............uu..............."  // U+0180
    ".............aaiioouuuuuuuuuu.aaaa....ggkkoooo..j...gg..nnaa...."  // U+01C0
    "aaaaeeeeiiiioooorrrruuuusstt..hh......aaeeooooooooyy............"  // U+0200
    "................";                                                 // U+0240
constexpr std::string_view latinFrom1E00 =
    "aabbbbbbccddddddddddeeeeeeeeeeffgghhhhhhhhhhiiiikkkkkkllllllllmm"  // U+1E00
    "mmmmnnnnnnnnoooooooopppprrrrrrrrssssssssssttttttttuuuuuuuuuuvvvv"  // U+1E40
    "wwwwwwwwwwxxxxyyzzzzzzhtwy......aaaaaaaaaaaaaaaaaaaaaaaaeeeeeeee"  // U+1E80
    "eeeeeeeeiiiioooooooooooooooooooooooouuuuuuuuuuuuuuyyyyyyyy......";  // U+1EC0

// The tables are indexed by distance from their first code point: U+00E7 is 39 past U+00C0, where
// the table holds 'c'. A code point outside both gives '.', like one without a base letter.
char baseLetter(char32_t c) {
  if (c >= 0xC0 && c < 0xC0 + latinFrom00C0.size()) return latinFrom00C0[c - 0xC0];
  if (c >= 0x1E00 && c < 0x1E00 + latinFrom1E00.size()) return latinFrom1E00[c - 0x1E00];
  return '.';
}

bool isCombiningAccent(char32_t c) { return c >= 0x300 && c <= 0x36F; }

}  // namespace

void appendFoldedLatin(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Where char is signed, a byte such as 0xC3 is negative and would pass for ASCII without the
    // cast.
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    size_t width = 0;
    const char32_t rune = util::decodeRune(text, i, width);
    if (const char base = baseLetter(rune); base != '.') {
      out += base;
    } else if (!isCombiningAccent(rune)) {
      // The source bytes are copied, not encoded again from rune, so invalid input comes out
      // unchanged.
      out.append(text, i, width);
    }
    i += width;
  }
}

std::string foldLatin(std::string_view text) {
  std::string out;
  // Folding never lengthens text, so this one reservation is enough.
  out.reserve(text.size());
  appendFoldedLatin(out, text);
  return out;
}

}  // namespace catalog
