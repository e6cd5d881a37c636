// The administrator's credential: first-run set-up and password change.
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>

#include <mutex>
#include <shared_mutex>

#include "catalog/store.h"
#include "httpapi/auth/auth.h"
#include "httpapi/auth/password.h"
#include "httpapi/auth/state.h"
#include "httpapi/jsonio.h"
#include "util/hostport.h"
#include "util/log.h"

namespace httpapi {
namespace {

struct setupBody {
  std::string password;
};
struct setupAnswer {
  bool needs_setup = false;
};
struct passwordChange {
  std::string current_password;
  std::string new_password;
};
struct passwordAnswer {
  bool default_password = false;
};
struct savedBody {
  bool saved = false;
};

// Hashes and stores a new credential, then puts it in force; the caller holds passwordMu for writing.
// False when it could not be stored (logged); the credential in force is then unchanged.
bool replaceCredential(Server& server, std::string_view password) {
  auto hashed = hashPassword(password);
  // A failed hash is turned into a failed status, so both failures share one log line and nothing
  // is stored without a hash.
  util::Status saved = hashed ? server.store.SetAdminPassword(*hashed) : util::Status(hashed.error());
  if (!saved) {
    util::logf("save admin password: {}", saved.error().text());
    return false;
  }
  // Comes after the store has accepted the hash, so memory never runs ahead of what a restart
  // would load.
  server.auth->password = std::move(*hashed);
  return true;
}

}  // namespace
}  // namespace httpapi

// The specialisations sit outside httpapi because json is a global namespace, and before the
// handlers because they must be declared before the first use that would instantiate them.
template <>
struct json::Record<httpapi::setupBody> {
  static constexpr auto fields = std::make_tuple(json::field("password", &httpapi::setupBody::password));
};
template <>
struct json::Record<httpapi::setupAnswer> {
  static constexpr auto fields = std::make_tuple(json::field("needs_setup", &httpapi::setupAnswer::needs_setup));
};
template <>
struct json::Record<httpapi::passwordChange> {
  static constexpr auto fields =
      std::make_tuple(json::field("current_password", &httpapi::passwordChange::current_password),
                      json::field("new_password", &httpapi::passwordChange::new_password));
};
template <>
struct json::Record<httpapi::passwordAnswer> {
  static constexpr auto fields =
      std::make_tuple(json::field("default_password", &httpapi::passwordAnswer::default_password));
};
template <>
struct json::Record<httpapi::savedBody> {
  static constexpr auto fields = std::make_tuple(json::field("saved", &httpapi::savedBody::saved));
};

namespace httpapi {

// Gives a copy, so callers run the slow verification after the shared lock is released and do not
// hold up a password change.
std::string adminPassword(Server& server) {
  std::shared_lock lock(server.auth->passwordMu);
  return server.auth->password;
}

bool isLoopbackRemote(std::string_view remoteAddr) {
  std::string_view host;
  std::string_view port;
  if (!util::splitHostPort(remoteAddr, host, port)) return false;
  if (auto v4 = boost::urls::parse_ipv4_address(host)) return v4->is_loopback();
  auto parsed = boost::urls::parse_ipv6_address(host);
  if (!parsed) return false;
  const boost::urls::ipv6_address v6 = *parsed;
  if (v6.is_loopback()) return true;
  return v6.is_v4_mapped() && v6.to_bytes()[12] == 127;
}

void setupState(Server& server, const http::Request&, http::Response& response) {
  // An empty credential is the one sign that set-up is still to be done; no separate flag has to
  // be kept in step.
  writeJSON(response, 200, setupAnswer{adminPassword(server).empty()});
}

void setup(Server& server, const http::Request& request, http::Response& response) {
  setupBody body;
  if (!decodeJSON(response, request, body)) return;
  {
    // Held until the credential is in place, so two concurrent set-ups cannot both succeed.
    std::unique_lock lock(server.auth->passwordMu);
    // Asked before the address, so once a password exists every caller with a readable body gets
    // 409, local or not.
    if (!server.auth->password.empty()) {
      writeError(response, 409, "a senha ja foi criada");
      return;
    }
    // Until a credential exists there is nothing to check a caller against, so being on the same
    // machine stands in for it.
    if (!isLoopbackRemote(request.remoteAddr)) {
      writeError(response, 403, "crie a senha abrindo o painel no computador onde o Vantelora esta instalado");
      return;
    }
    if (!passwordRuleOK(body.password)) {
      writeError(response, 400, "a senha deve ter de 6 a 128 caracteres, sem espacos nas pontas");
      return;
    }
    if (!replaceCredential(server, body.password)) {
      writeError(response, 500, "nao foi possivel salvar a senha");
      return;
    }
  }
  // Runs after the block has released passwordMu, because it takes sessionMu and the two locks are
  // never held together.
  startSession(server, response);
}

// Reports whether the password in force equals the administrator's user name, by verifying that
// name against the hash. This costs a full verification per call; with no credential yet the
// answer is false.
void passwordState(Server& server, const http::Request&, http::Response& response) {
  std::string credential = adminPassword(server);
  writeJSON(response, 200, passwordAnswer{verifyPassword(credential, adminUser)});
}

void changePassword(Server& server, const http::Request& request, http::Response& response) {
  passwordChange body;
  if (!decodeJSON(response, request, body)) return;
  // Held exclusively from the check of the current password to the replacement, so of two
  // concurrent changes the second is judged against the first one's result. Readers of the
  // credential wait meanwhile, hashing included. The verification gives its password slot back
  // before hashing takes one, so a limit of one slot cannot block this path on itself.
  std::unique_lock lock(server.auth->passwordMu);
  // Before set-up there is no hash to verify against, and verifyPassword would refuse everything;
  // the caller must then leave the current password empty.
  bool currentOK = server.auth->password.empty() ? body.current_password.empty()
                                           : verifyPassword(server.auth->password, body.current_password);
  if (!currentOK) {
    writeError(response, 403, "senha atual incorreta");
    return;
  }
  if (!passwordRuleOK(body.new_password)) {
    writeError(response, 400, "a nova senha deve ter de 6 a 128 caracteres, sem espacos nas pontas");
    return;
  }
  if (!replaceCredential(server, body.new_password)) {
    writeError(response, 500, "nao foi possivel salvar a nova senha");
    return;
  }
  writeJSON(response, 200, savedBody{true});
}

}  // namespace httpapi
