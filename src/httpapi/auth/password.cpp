#include "httpapi/auth/password.h"

#include <sodium.h>

#include <algorithm>
#include <thread>

#include "catalog/store.h"
#include "util/log.h"
#include "util/text.h"

namespace httpapi {
namespace {

// One verification costs about 20 ms and 7 MiB (the OWASP argon2id profile m=7 MiB, t=5), so a
// handful of concurrent logins keeps the server small.
constexpr unsigned long long hashOpsLimit = 5;
constexpr size_t hashMemLimit = 7u << 20;
constexpr std::string_view hashPrefix = "$argon2id$";

// One hash or verification in progress.
class passwordSlot {
public:
  passwordSlot() { passwordWork().acquire(); }
  ~passwordSlot() { passwordWork().release(); }
  passwordSlot(const passwordSlot&) = delete;
  passwordSlot& operator=(const passwordSlot&) = delete;
};

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

// Half the cores: guessing at full speed then leaves the other half to the terminals' lookups.
unsigned passwordWorkLimit() {
  static const unsigned limit =
      std::clamp(std::thread::hardware_concurrency() / 2, 1u, static_cast<unsigned>(maxPasswordWork));
  return limit;
}

std::counting_semaphore<maxPasswordWork>& passwordWork() {
  static std::counting_semaphore<maxPasswordWork> slots(static_cast<std::ptrdiff_t>(passwordWorkLimit()));
  return slots;
}

bool isPasswordHash(std::string_view stored) { return stored.starts_with(hashPrefix); }

util::Result<std::string> hashPassword(std::string_view password) {
  if (!sodiumReady()) return util::Error("password hashing unavailable");
  char out[crypto_pwhash_STRBYTES];
  passwordSlot slot;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), hashOpsLimit, hashMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return util::Error("hash password: out of memory");
  }
  return std::string(out);
}

bool verifyPassword(std::string_view hash, std::string_view password) {
  if (!isPasswordHash(hash) || hash.size() >= crypto_pwhash_STRBYTES || !sodiumReady()) return false;
  std::string terminated(hash);
  passwordSlot slot;
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

bool passwordRuleOK(std::string_view password) {
  size_t characters = util::runeCount(password);
  return characters >= 6 && characters <= 128 && util::trimSpace(password).size() == password.size();
}

namespace {

// Stores a value read as the first credential: hashed, unless it already is a hash. A failed write is
// only logged, so that the credential still works for this run.
std::string storeInitialCredential(catalog::Store& store, std::string_view value) {
  std::string credential;
  if (isPasswordHash(value)) {
    credential = std::string(value);
  } else {
    auto hashed = hashPassword(value);
    if (!hashed) {
      util::logf("hash initial admin password: {}", hashed.error().text());
      return "";
    }
    credential = std::move(*hashed);
  }
  if (auto saved = store.SetAdminPassword(credential); !saved) {
    util::logf("save initial admin password: {}", saved.error().text());
  }
  return credential;
}

}  // namespace

std::string loadAdminPassword(catalog::Store& store, std::string_view seed) {
  std::string stored = store.AdminPassword();
  if (!stored.empty()) return isPasswordHash(stored) ? stored : storeInitialCredential(store, stored);
  std::string_view trimmed = util::trimSpace(seed);
  if (trimmed.empty()) return "";
  return storeInitialCredential(store, trimmed);
}

}  // namespace httpapi
