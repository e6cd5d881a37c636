#pragma once
// Text compared without case or accents, for the search that forgives a missing accent: "Açúcar" and
// "ACUCAR" both fold to "acucar". Latin letters with a canonical decomposition fold to their base letter
// in lower case; combining accents (a decomposed "e" + U+0301) are dropped; ASCII capitals go to lower
// case; every other byte is kept as it is, invalid UTF-8 included. One code point at a time, so a text
// that contains another folds to one that contains the other's fold.
#include <string>
#include <string_view>

namespace catalog {

void appendFoldedLatin(std::string& out, std::string_view text);
std::string foldLatin(std::string_view text);

}  // namespace catalog
