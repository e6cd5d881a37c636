/*
 * Wraps a handler in closures that each do one step and then call the next. The security headers
 * are set before the next handler runs, so a refusal written further in carries them too. The page
 * check either answers 403 and ends the request or passes it on; terminal requests go through it
 * unexamined and are recorded in the registry. The closures hold Config and Server by reference,
 * so both must outlive them.
 */
#include "httpapi/wrappers.h"

#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

#include "httpapi/jsonio.h"
#include "httpapi/terminal/terminals.h"
#include "util/text.h"

namespace httpapi {
namespace {

// The host of a Host value ("name", "name:port", "[v6]", "[v6]:port"), brackets removed.
std::string_view hostOf(std::string_view hostHeader) {
  // An IPv6 address has colons of its own, so the bracket ends it: "[::1]:8080" gives "::1".
  // Without a closing bracket the host is empty and matches nothing.
  if (hostHeader.starts_with('[')) {
    size_t close = hostHeader.find(']');
    return close == std::string_view::npos ? std::string_view() : hostHeader.substr(1, close - 1);
  }
  return hostHeader.substr(0, hostHeader.rfind(':'));
}

bool namesThisComputer(std::string_view hostHeader) {
  std::string_view host = hostOf(hostHeader);
  if (util::equalFoldASCII(host, "localhost")) return true;
  if (auto v4 = boost::urls::parse_ipv4_address(host)) return v4->is_loopback();
  if (auto v6 = boost::urls::parse_ipv6_address(host)) return v6->is_loopback();
  return false;
}

bool changesSomething(const http::Request& request) {
  const std::string& m = request.method;
  return m != "GET" && m != "HEAD" && m != "OPTIONS";
}

// The page's origin is this server as the browser reached it: "http://" or "https://" and the Host.
bool sameOrigin(std::string_view origin, std::string_view hostHeader) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && util::equalFoldASCII(origin.substr(0, scheme.size()), scheme)) {
      return !hostHeader.empty() && util::equalFoldASCII(origin.substr(scheme.size()), hostHeader);
    }
  }
  return false;
}

}  // namespace

bool admitFromPage(const Config& config, const http::Request& request, http::Response& response) {
  if (isTerminalRequest(request) || request.path == "/api/bling/callback") return true;
  const std::string_view host = request.header("Host");
  // Stands before the test of the method, so reading is refused under a foreign name as well.
  if (!config.ProtectAdmin && !host.empty() && !namesThisComputer(host)) {
    writeError(response, 403, "abra o painel pelo endereco deste computador (localhost ou 127.0.0.1)");
    return false;
  }
  if (changesSomething(request)) {
    const bool crossSite = util::equalFoldASCII(request.header("Sec-Fetch-Site"), "cross-site");
    // A missing Origin is not foreign, but the Origin "null" is, as it has neither scheme.
    const bool foreignOrigin = request.headers.has("Origin") && !sameOrigin(request.header("Origin"), host);
    if (crossSite || foreignOrigin) {
      writeError(response, 403, "requisicao de outro site recusada");
      return false;
    }
  }
  return true;
}

http::Handler refuseOtherSites(const Config& config, http::Handler next) {
  return [&config, next = std::move(next)](const http::Request& request, http::Response& response) {
    if (admitFromPage(config, request, response)) next(request, response);
  };
}

void setSecurityHeaders(http::Response& response) {
  response.setHeader("X-Content-Type-Options", "nosniff");
  response.setHeader("Referrer-Policy", "no-referrer");
  response.setHeader("X-Frame-Options", "DENY");
}

http::Handler securityHeaders(http::Handler next) {
  return [next = std::move(next)](const http::Request& request, http::Response& response) {
    setSecurityHeaders(response);
    next(request, response);
  };
}

bool isTerminalRequest(const http::Request& request) {
  return request.path == "/healthz" || request.path.starts_with("/api/v1/");
}

// Narrower than isTerminalRequest: a PUT to "/api/v1/reader/config" is a terminal request but not
// on this lane.
bool onTerminalLane(const http::Request& request) {
  const std::string& m = request.method;
  return isTerminalRequest(request) && (m == "GET" || m == "HEAD" || m == "OPTIONS");
}

bool checksPassword(const http::Request& request) {
  return request.headers.has("Authorization") || request.path == "/api/login" || request.path == "/api/setup" ||
         request.path == "/api/admin/password";
}

http::Handler trackTerminals(Server& server, http::Handler next) {
  return [&server, next = std::move(next)](const http::Request& request, http::Response& response) {
    if (isTerminalRequest(request)) recordTerminal(server, request);
    next(request, response);
  };
}

}  // namespace httpapi
