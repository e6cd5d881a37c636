#include "httpapi/auth.h"

#include <mutex>

#include "http/cookie.h"
#include "httpapi/jsonio.h"
#include "httpapi/password.h"
#include "httpapi/routes.h"
#include "util/random.h"

namespace httpapi {
namespace {

struct authenticatedBody {
  bool authenticated = false;
};

// The session cookie as login and set-up send it; logout sends it empty with Max-Age 0.
void setSessionCookie(http::Response& response, std::string value, std::chrono::seconds maxAge) {
  http::setCookie(response, http::Cookie{.name = std::string(sessionCookie),
                                         .value = std::move(value),
                                         .path = "/",
                                         .maxAge = maxAge,
                                         .httpOnly = true,
                                         .sameSite = http::SameSite::Strict});
}

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::authenticatedBody> {
  static constexpr auto fields = std::make_tuple(json::field("authenticated", &httpapi::authenticatedBody::authenticated));
};

namespace httpapi {

void startSession(Server& server, http::Response& response) {
  auto token = util::randomHex(32);
  if (!token) {
    writeError(response, 500, "nao foi possivel iniciar a sessao");
    return;
  }
  {
    std::lock_guard lock(server.sessionMu);
    auto now = server.sessionClock();
    std::erase_if(server.sessions, [&](const auto& session) { return session.second < now; });
    server.sessions.insert_or_assign(*token, now + sessionTTL);
  }
  setSessionCookie(response, std::move(*token), sessionTTL);
  writeJSON(response, 200, authenticatedBody{true});
}

bool validSession(Server& server, std::string_view token) {
  std::lock_guard lock(server.sessionMu);
  auto session = server.sessions.find(token);
  if (session == server.sessions.end()) return false;
  if (server.sessionClock() > session->second) {
    server.sessions.erase(session);
    return false;
  }
  return true;
}

bool authorizedAdmin(Server& server, const http::Request& request) {
  if (auto token = request.cookie(sessionCookie); token && validSession(server, *token)) return true;
  std::string user;
  std::string password;
  if (!request.basicAuth(user, password) || user != adminUser) return false;
  std::string credential = adminPassword(server);
  return !credential.empty() && verifyPassword(credential, password);
}

void logout(Server& server, const http::Request& request, http::Response& response) {
  if (auto token = request.cookie(sessionCookie)) {
    std::lock_guard lock(server.sessionMu);
    server.sessions.erase(*token);
  }
  setSessionCookie(response, "", std::chrono::seconds(0));
  response.status = 204;
}

http::Handler admin(Server& server, http::Handler handler) {
  return [&server, handler = std::move(handler)](const http::Request& request, http::Response& response) {
    if (server.config.ProtectAdmin && !authorizedAdmin(server, request)) {
      response.plainText(401, "autenticacao administrativa necessaria");
      return;
    }
    handler(request, response);
  };
}

void bindAuthRoutes(Server&, RouteTable& routes) {
  routes.publicRoute("/api/setup", setup);
  routes.publicRoute("/api/login", login);
  routes.publicRoute("/api/logout", logout);
  routes.guardedRoute("/api/admin/password", changePassword);
}

}  // namespace httpapi
