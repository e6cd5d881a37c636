#include <sodium.h>

#include <chrono>

#include "httpapi/auth/auth.h"
#include "httpapi/auth/password.h"
#include "httpapi/auth/state.h"
#include "httpapi/jsonio.h"

namespace httpapi {
namespace {

struct loginBody {
  std::string username;
  std::string password;
};

// Slows down guessing; the server holds the answer back on a timer, so the pause ties up no thread.
constexpr std::chrono::milliseconds failedLoginPause{500};

// The time tells at most whether the lengths differ (the user name is no secret), never where the bytes do.
bool equalConstantTime(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  return given.empty() || sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::loginBody> {
  static constexpr auto fields = std::make_tuple(json::field("username", &httpapi::loginBody::username),
                                                 json::field("password", &httpapi::loginBody::password));
};

namespace httpapi {

void login(Server& server, const http::Request& request, http::Response& response) {
  loginBody body;
  json::DecodeOptions lenient{.refuseUnknownMembers = false, .requireSingleValue = false};
  if (static_cast<int64_t>(request.body.size()) > maxJSONBody || !json::decode(request.body, body, lenient)) {
    writeError(response, 400, "requisicao invalida");
    return;
  }
  if (auto wait = throttledFor(server, request); wait.count() > 0) return tooManyAttempts(response, wait);
  // Both checks always run, so a wrong user name costs the same as a wrong password.
  bool userOK = equalConstantTime(body.username, adminUser);
  std::string credential = adminPassword(server);
  bool passwordOK = !credential.empty() && verifyPassword(credential, body.password);
  if (!(userOK && passwordOK)) {
    server.auth->throttle.failed(request.remoteAddr);
    response.delay = failedLoginPause;  // held back by the server, not by a handler thread
    writeError(response, 401, "usuario ou senha incorretos");
    return;
  }
  server.auth->throttle.succeeded(request.remoteAddr);
  startSession(server, response);
}

}  // namespace httpapi
