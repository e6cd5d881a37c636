#pragma once
// Text helpers shared by every module. Texts are UTF-8; a byte that is not part of valid UTF-8 counts as
// one character and is never white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// Removes Unicode white space (as Go's unicode.IsSpace) from both ends.
std::string_view trimSpace(std::string_view s);
// Removes Unicode white space from the start only.
std::string_view trimLeftSpace(std::string_view s);
// Number of characters: code points, with each invalid byte counted as one.
size_t runeCount(std::string_view s);
bool isValidUTF8(std::string_view s);
// Decodes the character at s[pos]; returns its code point (0xFFFD for an invalid byte) and sets width.
char32_t decodeRune(std::string_view s, size_t pos, size_t& width);
void appendUTF8(std::string& out, char32_t cp);

std::string asciiLower(std::string_view s);
bool equalFoldASCII(std::string_view a, std::string_view b);
bool startsWithFoldASCII(std::string_view s, std::string_view prefix);

// The extension of a file name or path, whichever separator it uses: from the last "." to the end when
// no "/" or "\" follows it; empty when there is none.
std::string_view fileExtension(std::string_view path);

// Lower-case hexadecimal, high nibble first.
std::string hexEncode(const void* data, size_t size);

}  // namespace util
