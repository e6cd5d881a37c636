/*
 * Keeps administrator sessions in memory and decides who may pass. A session starts with a random
 * token that is stored with its expiry and sent as a cookie; later requests are matched by that
 * token, or else by Basic credentials checked against the stored hash. Session state is touched
 * under sessionMu only, and the credential is copied out before it is verified, so no lock is held
 * while hashing. The throttle is asked before a guarded Basic check and told its outcome
 * afterwards.
 */
#include "httpapi/auth/auth.h"

#include "httpapi/auth/state.h"

#include <mutex>

#include "http/cookie.h"
#include "httpapi/auth/password.h"
#include "httpapi/jsonio.h"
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
    std::lock_guard lock(server.auth->sessionMu);
    auto now = server.auth->sessionClock();
    // Expired sessions whose cookie never comes back are met by no lookup, so each new session
    // sweeps them out; otherwise the map would keep growing.
    std::erase_if(server.auth->sessions, [&](const auto& session) { return session.second < now; });
    // Stores a copy of the token; the original is moved into the cookie below, so this must come
    // first. The expiry is fixed here and use does not extend it.
    server.auth->sessions.insert_or_assign(*token, now + sessionTTL);
  }
  setSessionCookie(response, std::move(*token), sessionTTL);
  writeJSON(response, 200, authenticatedBody{true});
}

bool validSession(Server& server, std::string_view token) {
  std::lock_guard lock(server.auth->sessionMu);
  auto session = server.auth->sessions.find(token);
  if (session == server.auth->sessions.end()) return false;
  // Strictly later, matching the sweep in startSession: a session opened at 0 h is still good at
  // exactly 12 h and is erased at the first check after that.
  if (server.auth->sessionClock() > session->second) {
    server.auth->sessions.erase(session);
    return false;
  }
  return true;
}

namespace {

bool hasValidSession(Server& server, const http::Request& request) {
  auto token = request.cookie(sessionCookie);
  return token && validSession(server, *token);
}

bool isAdminPassword(Server& server, std::string_view user, std::string_view password) {
  // A wrong user name is turned down before any hashing.
  if (user != adminUser) return false;
  std::string credential = adminPassword(server);
  return !credential.empty() && verifyPassword(credential, password);
}

}  // namespace

// Neither asks nor informs the throttle; that is left to the caller.
bool authorizedAdmin(Server& server, const http::Request& request) {
  if (hasValidSession(server, request)) return true;
  std::string user;
  std::string password;
  return request.basicAuth(user, password) && isAdminPassword(server, user, password);
}

std::chrono::seconds throttledFor(Server& server, const http::Request& request) {
  return server.auth->throttle.wait(request.remoteAddr);
}

void tooManyAttempts(http::Response& response, std::chrono::seconds wait) {
  response.setHeader("Retry-After", std::to_string(wait.count()));
  writeError(response, 429, tooManyAttemptsMessage);
}

void logout(Server& server, const http::Request& request, http::Response& response) {
  // Erasing the token ends the session on the server too, so a kept copy of the cookie stops
  // working. Without a cookie the answer is the same 204.
  if (auto token = request.cookie(sessionCookie)) {
    std::lock_guard lock(server.auth->sessionMu);
    server.auth->sessions.erase(*token);
  }
  setSessionCookie(response, "", std::chrono::seconds(0));
  response.status = 204;
}

bool adminGuard(Server& server, const http::Request& request, http::Response& response) {
  // The cheap ways through come first, so a caller with a valid session is never held up by
  // failures counted against its address.
  if (!server.config.ProtectAdmin || request.guardPassed || hasValidSession(server, request)) return true;
  std::string user;
  std::string password;
  if (request.basicAuth(user, password)) {
    // Asked before the password is verified, so a refused attempt costs no hash and does not add
    // to the count.
    if (auto wait = throttledFor(server, request); wait.count() > 0) {
      response.setHeader("Retry-After", std::to_string(wait.count()));
      response.plainText(429, tooManyAttemptsMessage);
      return false;
    }
    if (isAdminPassword(server, user, password)) {
      server.auth->throttle.succeeded(request.remoteAddr);
      return true;
    }
    server.auth->throttle.failed(request.remoteAddr);
  }
  // Reached with wrong credentials, already counted, or with none, which do not count as a
  // failure.
  response.plainText(401, "autenticacao administrativa necessaria");
  return false;
}

void bindAuthRoutes(Server&, RouteTable& routes) {
  // Set-up and login are public because a caller has no session or credential to show before them.
  routes.publicRoute("/api/setup", {{"GET", setupState}, {"POST", setup}});
  routes.publicRoute("/api/login", {{"POST", login}});
  routes.publicRoute("/api/logout", {{anyMethod, logout}});
  routes.guardedRoute("/api/admin/password", {{"GET", passwordState}, {"PUT", changePassword}});
}

}  // namespace httpapi
