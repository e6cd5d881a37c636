/*
 * Checks text helpers on UTF-8 input, malformed bytes included, and on paths with either kind of
 * separator.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimSpaceIsUnicodeAware) {
  EXPECT_EQ(util::trimSpace("  a b \t\n"), "a b");
  EXPECT_EQ(util::trimSpace("\u00a0senha\u3000"), "senha");
  EXPECT_EQ(util::trimSpace("   "), "");
  // Bytes that are not valid UTF-8 do not count as space, so the trim stops at them and keeps the
  // inner spaces.
  EXPECT_EQ(util::trimSpace("\xff x \xff"), "\xff x \xff");
}

TEST(Text, RuneCountCountsCharactersAndBadBytes) {
  EXPECT_EQ(util::runeCount("abc"), 3u);
  EXPECT_EQ(util::runeCount("ação"), 4u);
  // One for the letter and one for each bad byte.
  EXPECT_EQ(util::runeCount("a\xff\xfe"), 3u);
  EXPECT_FALSE(util::isValidUTF8("a\xc3"));
  EXPECT_TRUE(util::isValidUTF8("ação"));
}

TEST(Text, FileExtensionAfterTheLastSeparatorOfEitherKind) {
  EXPECT_EQ(util::fileExtension("/dados/lista.CSV"), ".CSV");
  EXPECT_EQ(util::fileExtension("C:\\dados\\fw.tar.bin"), ".bin");
  // The only dot lies before the separator, so it belongs to the directory.
  EXPECT_EQ(util::fileExtension("dados.v2/lista"), "");
  EXPECT_EQ(util::fileExtension("dados.v2\\lista"), "");
  EXPECT_EQ(util::fileExtension("lista"), "");
}

TEST(Text, HexIsLowerCaseHighNibbleFirst) {
  const unsigned char bytes[] = {0x0f, 0xa0};
  EXPECT_EQ(util::hexEncode(bytes, 2), "0fa0");
}

}  // namespace
