#pragma once
// Standard Base64 with padding (RFC 4648 section 4): the one codec of the tree, libsodium's.
#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string base64Encode(std::string_view bytes);
// Line breaks are skipped, as MIME writers insert them; missing padding or any other malformation
// gives nullopt.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace util
