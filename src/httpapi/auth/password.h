#pragma once
// The administrator's credential: an argon2id hash in libsodium's self-describing text form. The clear
// text is only ever held for the duration of one hash or verification.
#include <cstddef>
#include <semaphore>
#include <string>
#include <string_view>

#include "util/result.h"

namespace catalog {
class Store;
}

namespace httpapi {

inline constexpr std::string_view adminUser = "kevor";

// Hashes and verifications run at once by at most passwordWorkLimit() threads (one per two cores): each
// costs about 20 ms of a core and 7 MiB, so past the bound guessing waits behind itself instead of taking
// the cores or the memory. Tests hold every slot to keep checks waiting.
inline constexpr std::ptrdiff_t maxPasswordWork = 64;
unsigned passwordWorkLimit();
std::counting_semaphore<maxPasswordWork>& passwordWork();

bool isPasswordHash(std::string_view stored);
util::Result<std::string> hashPassword(std::string_view password);
// Constant-time on the digest; false for an empty or malformed hash.
bool verifyPassword(std::string_view hash, std::string_view password);

// 6 to 128 characters, with no white space at either end.
bool passwordRuleOK(std::string_view password);

// The credential for this run: the stored one (re-hashed when an older database kept clear text),
// else the trimmed seed, stored hashed; empty when neither exists.
std::string loadAdminPassword(catalog::Store& store, std::string_view seed);

}  // namespace httpapi
