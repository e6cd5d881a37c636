// HTTP Basic credentials: "Basic " (any letter case), standard Base64 with padding, split at the first ':'.
#include <array>
#include <cstdint>

#include "http/message.h"
#include "util/text.h"

namespace http {
namespace {

constexpr std::array<int8_t, 256> base64Table = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}();

// Standard Base64 with mandatory padding; line breaks are skipped, as MIME writers insert them.
std::optional<std::string> decodeBase64(std::string_view in) {
  std::string text;
  text.reserve(in.size());
  for (char c : in) {
    if (c != '\r' && c != '\n') text.push_back(c);
  }
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    size_t padding = 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        ++padding;
        group <<= 6;
        continue;
      }
      int8_t v = base64Table[static_cast<unsigned char>(c)];
      if (v < 0 || padding > 0) return std::nullopt;  // a digit after padding is malformed too
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xff));
  }
  return out;
}

}  // namespace

bool Request::basicAuth(std::string& user, std::string& password) const {
  constexpr std::string_view prefix = "Basic ";
  std::string_view auth = header("Authorization");
  if (!util::startsWithFoldASCII(auth, prefix)) return false;
  auto decoded = decodeBase64(auth.substr(prefix.size()));
  if (!decoded) return false;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  user = decoded->substr(0, colon);
  password = decoded->substr(colon + 1);
  return true;
}

}  // namespace http
