#include <chrono>

#include "httpapi/auth.h"
#include "httpapi/jsonio.h"
#include "httpapi/password.h"

namespace httpapi {
namespace {

struct loginBody {
  std::string username;
  std::string password;
};

// Slows down guessing; the server holds the answer back on a timer, so the pause ties up no thread.
constexpr std::chrono::milliseconds failedLoginPause{500};

// Looks at every byte of given whatever the mismatch, so the time does not tell where it differs.
bool equalConstantTime(std::string_view given, std::string_view expected) {
  unsigned diff = given.size() != expected.size() ? 1u : 0u;
  for (size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(expected[i % expected.size()]);
  }
  return diff == 0;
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
  if (request.method != "POST") {
    methodNotAllowed(response, "POST");
    return;
  }
  loginBody body;
  json::DecodeOptions lenient{.refuseUnknownMembers = false, .requireSingleValue = false};
  if (static_cast<int64_t>(request.body.size()) > maxJSONBody || !json::decode(request.body, body, lenient)) {
    writeError(response, 400, "requisicao invalida");
    return;
  }
  // Both checks always run, so a wrong user name costs the same as a wrong password.
  bool userOK = equalConstantTime(body.username, adminUser);
  std::string credential = adminPassword(server);
  bool passwordOK = !credential.empty() && verifyPassword(credential, body.password);
  if (!(userOK && passwordOK)) {
    response.delay = failedLoginPause;  // held back by the server, not by a handler thread
    writeError(response, 401, "usuario ou senha incorretos");
    return;
  }
  startSession(server, response);
}

}  // namespace httpapi
