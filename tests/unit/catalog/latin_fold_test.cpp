/*
 * Folds a table of texts and checks that case and accents go, while ß, Ø, a sign such as % and
 * bytes that are not valid UTF-8 come through unchanged.
 */
#include "catalog/latin_fold.h"

#include <gtest/gtest.h>

namespace {

TEST(LatinFold, FoldsCaseAndAccents) {
  struct Case {
    const char* text;
    const char* folded;
  };
  const Case cases[] = {
      {"Açúcar", "acucar"},          {"AÇÚCAR", "acucar"},         {"Café", "cafe"},
      {"PÃO FRANCÊS", "pao frances"}, {"Maçã", "maca"},            {"Óleo de Girassol", "oleo de girassol"},
      {"caf" "e\xCC\x81", "cafe"},    {"Ñandú Ŝŷ Ḿ Ấ", "nandu sy m a"}, {"50% Ω ß Ø", "50% Ω ß Ø"},
      {"p\xFF\xFEo", "p\xFF\xFEo"},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog::foldLatin(c.text), c.folded) << c.text;
}

}  // namespace
