#pragma once
// Secrets at rest: database passwords of saved imports, the Bling client secret and tokens. They are
// stored sealed (authenticated encryption) with a key kept in a file of its own beside the database, so
// a copy of the database alone (a backup, a support request) gives none of them away.
//
// A stored value without our prefix is older data in clear text: reveal gives it back as it is, and the
// next write seals it. The key file is created on first need, for the owner only, written atomically.
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

class SecretBox {
public:
  // The key lives at keyFile ("secret.key" beside the database); nothing is read or created yet.
  explicit SecretBox(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;
  ~SecretBox();

  // The stored form of plain; an empty value stays empty (nothing to hide).
  Result<std::string> seal(std::string_view plain);
  // The clear text of a stored value: sealed values are opened, others returned unchanged. A sealed
  // value that does not open (another key, altered bytes) is an error, never garbage.
  Result<std::string> reveal(std::string_view stored);

  static bool isSealed(std::string_view stored);

private:
  Status loadKey(bool create);

  std::filesystem::path keyFile_;
  std::mutex mu_;  // guards the key's loading; the key never changes once loaded
  bool loaded_ = false;
  unsigned char key_[32] = {};
};

}  // namespace util
