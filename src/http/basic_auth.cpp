// HTTP Basic credentials: "Basic " (any letter case), standard Base64 with padding, split at the first ':'.
#include "http/message.h"
#include "util/base64.h"
#include "util/text.h"

namespace http {

bool Request::basicAuth(std::string& user, std::string& password) const {
  constexpr std::string_view prefix = "Basic ";
  std::string_view auth = header("Authorization");
  if (!util::startsWithFoldASCII(auth, prefix)) return false;
  auto decoded = util::base64Decode(auth.substr(prefix.size()));
  if (!decoded) return false;
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return false;
  user = decoded->substr(0, colon);
  password = decoded->substr(colon + 1);
  return true;
}

}  // namespace http
