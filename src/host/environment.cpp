#include "host/environment.h"

#include <boost/url/grammar/parse.hpp>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

#include <cstdlib>
#include <system_error>

#include "util/hostport.h"
#include "util/text.h"

namespace host {

std::filesystem::path defaultDataPath() { return std::filesystem::path("data") / "tessalvine.db"; }

std::string envOrDefault(const char* key, std::string_view fallback) {
  const char* raw = std::getenv(key);
  std::string_view value = raw != nullptr ? util::trimSpace(raw) : std::string_view{};
  return std::string(value.empty() ? fallback : value);
}

bool isLoopbackAddress(std::string_view address) {
  std::string_view host, port;
  if (!util::splitHostPort(address, host, port) || host.empty()) return false;
  if (util::equalFoldASCII(host, "localhost")) return true;
  if (auto v4 = boost::urls::parse_ipv4_address(host)) return v4->is_loopback();
  if (auto v6 = boost::urls::parse_ipv6_address(host)) {
    // An IPv4-mapped address counts as the IPv4 address it carries.
    return v6->is_loopback() || (v6->is_v4_mapped() && v6->to_bytes()[12] == 127);
  }
  return false;
}

DataPaths dataPaths(const std::filesystem::path& database) {
  auto folder = database.parent_path();
  return DataPaths{database, folder / "imports", folder.parent_path() / "backup"};
}

}  // namespace host
