/*
 * Turns environment text into checked settings and derives the server's folders from the database
 * path. Values are trimmed before use, and a blank variable counts as an unset one. The address
 * and origin checks only parse text and look up no names, while narrowFolder changes permissions
 * on disk and reports failure to the log alone.
 */
#include "host/environment.h"

#include <boost/url/grammar/parse.hpp>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>

#include <string>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "util/hostport.h"
#include "util/log.h"
#include "util/text.h"

namespace host {

std::filesystem::path defaultDataPath() { return platform::defaultDataFolder() / "tessalvine.db"; }

std::string envOrDefault(const char* key, std::string_view fallback) {
  const auto raw = platform::environmentVariable(key);
  std::string_view value = raw ? util::trimSpace(*raw) : std::string_view{};
  return std::string(value.empty() ? fallback : value);
}

bool isLoopbackAddress(std::string_view address) {
  std::string_view host, port;
  // An empty host, as in ":8080", means every interface and so is not loopback.
  if (!util::splitHostPort(address, host, port) || host.empty()) return false;
  if (util::equalFoldASCII(host, "localhost")) return true;
  if (auto v4 = boost::urls::parse_ipv4_address(host)) return v4->is_loopback();
  if (auto v6 = boost::urls::parse_ipv6_address(host)) {
    // An IPv4-mapped address counts as the IPv4 address it carries.
    return v6->is_loopback() || (v6->is_v4_mapped() && v6->to_bytes()[12] == 127);
  }
  return false;
}

util::Result<std::string> parseOrigin(std::string_view text) {
  if (text.ends_with('/')) text.remove_suffix(1);
  auto url = boost::urls::parse_absolute_uri(text);
  if (!url) return util::Error("not an absolute URL");
  const auto scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) {
    return util::Error("the scheme is not http or https");
  }
  if (url->encoded_host().empty()) return util::Error("no host");
  if (url->has_userinfo() || !url->encoded_path().empty() || url->has_query() || url->has_fragment()) {
    return util::Error("only scheme, host and port are allowed");
  }
  if (url->has_port()) {
    const std::string port(url->port());
    // The length test comes first so that stoul cannot overflow. Subtracting 1 from an unsigned 0
    // wraps to a huge number, so port 0 fails the same comparison that lets 65535 through (65534 >
    // 65534 is false).
    if (port.empty() || port.size() > 5 || std::stoul(port) - 1 > 65534) return util::Error("bad port");
  }
  return std::string(text);
}

// For "/srv/data/x.db" the imports go to "/srv/data/imports" and the copies to "/srv/backup",
// beside the data folder.
DataPaths dataPaths(const std::filesystem::path& database) {
  auto folder = database.parent_path();
  return DataPaths{database, folder / "imports", folder.parent_path() / "backup"};
}

void narrowFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  bool narrowed = false;
  if (auto failed = platform::narrowPermissions(
          folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, narrowed)) {
    util::logf("nao foi possivel fechar a pasta {} a outros usuarios: {}", folder.string(), failed.message());
  } else if (narrowed) {
    util::logf("a pasta {} estava aberta a outros usuarios; agora so o dono e seu grupo a abrem", folder.string());
  }
}

}  // namespace host
