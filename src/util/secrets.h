#pragma once
// Secrets at rest: database passwords of saved imports, the Bling client secret and tokens. They are
// stored sealed (authenticated encryption) with a key kept in a file of its own beside the database, so
// a copy of the database alone (a backup, a support request) gives none of them away.
//
// A stored value without our prefix is older data in clear text: reveal gives it back as it is, and the
// next write seals it. The key file is created on first need, for the owner only, written atomically.
//
// The key is made once. While sealed values are stored, a missing or unreadable key is never replaced by
// a new one: every value sealed with the old key would be lost for good, where restoring the file (the
// daily backups keep a copy) brings them all back.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// The key file is missing or cannot be read while it is needed: its text names the file and how to
// bring it back.
extern const Error ErrSecretKeyUnavailable;

class SecretBox {
public:
  // The key lives at keyFile ("secret.key" beside the database); nothing is read or created yet.
  // sealedValuesStored: values sealed with a key are stored already, so a new key must not be made.
  explicit SecretBox(std::filesystem::path keyFile, bool sealedValuesStored = false)
      : keyFile_(std::move(keyFile)), sealedValuesStored_(sealedValuesStored) {}
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;
  ~SecretBox();

  // The stored form of plain; an empty value stays empty (nothing to hide).
  Result<std::string> seal(std::string_view plain);
  // The clear text of a stored value: sealed values are opened, others returned unchanged. A sealed
  // value that does not open (another key, altered bytes) is an error, never garbage.
  Result<std::string> reveal(std::string_view stored);
  // Succeeds when seal can work: the key is readable, or may be made. For writers that must not store
  // anything while a key that their stored values need is missing.
  Status ready();
  // Writes a copy of the key to path (owner only), for a backup; nothing when no key was ever made.
  Status copyKeyTo(const std::filesystem::path& path);

  static bool isSealed(std::string_view stored);
  // What every sealed value starts with, for finding them in stored text.
  static std::string_view prefix();

private:
  Status loadKey(bool create);

  std::filesystem::path keyFile_;
  std::mutex mu_;  // guards the key's loading; the key never changes once loaded
  bool sealedValuesStored_;
  bool loaded_ = false;
  unsigned char key_[32] = {};
};

}  // namespace util
