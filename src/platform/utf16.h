#pragma once
// Text at the Win32 boundary, for the Windows sources only: UTF-8 in the rest of the code, UTF-16 in the
// wide Win32 calls. Invalid sequences become U+FFFD either way.
#include <string>
#include <string_view>

namespace platform {

std::wstring toUTF16(std::string_view utf8);
std::string toUTF8(std::wstring_view utf16);

}  // namespace platform
