/*
 * Seals short texts with libsodium's secretbox and opens them again, using one key that is loaded
 * or made on first need. seal builds nonce, authentication tag and ciphertext in one buffer,
 * encodes it as base64 and adds the prefix; reveal undoes those steps in reverse. Every path to
 * the key goes through loadKey, which does not lock: its callers hold mu_ while it runs and while
 * they use key_.
 */
#include "util/secrets.h"

#include <sodium.h>

#include <fmt/format.h>

#include <vector>

#include "util/base64.h"
#include "util/files.h"

namespace util {
namespace fs = std::filesystem;

const Error ErrSecretKeyUnavailable = Error::sentinel("chave de segredos ausente");

namespace {

constexpr std::string_view sealedPrefix = "sbx1:";
// The header declares key_ with a plain 32; the build stops here if libsodium's key size differs.
static_assert(crypto_secretbox_KEYBYTES == 32);

// Said in the panel and in the log: which file, and how to bring it back.
Error keyUnavailable(const fs::path& keyFile, std::string_view why) {
  return ErrSecretKeyUnavailable.because(Error(fmt::format(
      "o arquivo {} {}; as senhas guardadas so abrem com ele: copie-o de volta da pasta de backup "
      "(tessalvine-AAAA-MM-DD.secret.key, ao lado de cada copia do banco) e reinicie o Vantelora",
      keyFile.string(), why)));
}

}  // namespace

// sodium_memzero is used because a compiler may drop an ordinary memset on memory that is about to
// die.
SecretBox::~SecretBox() { sodium_memzero(key_, sizeof key_); }

bool SecretBox::isSealed(std::string_view stored) { return stored.starts_with(sealedPrefix); }

std::string_view SecretBox::prefix() { return sealedPrefix; }

Status SecretBox::loadKey(bool create) {
  if (loaded_) return {};
  if (sodium_init() < 0) return Error("initialise libsodium");
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as present: reading it
  // then fails with an error, and no new key is made in its place.
  const auto type = fs::symlink_status(keyFile_, ec).type();
  if (type != fs::file_type::not_found) {
    // One byte more than a key, so a longer file shows as the wrong size.
    auto bytes = readFileAtMost(keyFile_, sizeof key_ + 1);
    if (!bytes) return keyUnavailable(keyFile_, "nao pode ser lido (" + bytes.error().text() + ")");
    if (bytes->size() != sizeof key_) {
      // Even a file of the wrong size may hold key bytes, so the buffer is wiped on this path too.
      sodium_memzero(bytes->data(), bytes->size());
      return keyUnavailable(keyFile_, "nao tem o tamanho de uma chave");
    }
    std::copy(bytes->begin(), bytes->end(), key_);
    sodium_memzero(bytes->data(), bytes->size());
    loaded_ = true;
    return {};
  }
  // reveal and copyKeyTo pass create as false, since a fresh key could not open anything sealed
  // earlier.
  if (!create || sealedValuesStored_) return keyUnavailable(keyFile_, "nao existe");
  crypto_secretbox_keygen(key_);
  if (!keyFile_.parent_path().empty()) {
    if (auto made = createPrivateDirectories(keyFile_.parent_path()); !made) return made.error().wrap("create secret key");
  }
  // The key must be on disk before loaded_ is set: a value sealed with a key held only in memory
  // could not be opened after a restart. On failure loaded_ stays false, so the next call starts
  // over.
  auto written = writeFileAtomic(keyFile_, std::string_view(reinterpret_cast<const char*>(key_), sizeof key_));
  if (!written) {
    sodium_memzero(key_, sizeof key_);
    return written.error().wrap("create secret key");
  }
  loaded_ = true;
  return {};
}

Status SecretBox::ready() {
  std::lock_guard lock(mu_);
  return loadKey(true);
}

Status SecretBox::copyKeyTo(const fs::path& path) {
  std::lock_guard lock(mu_);
  if (auto key = loadKey(false); !key) {
    std::error_code ec;
    // No key file and no sealed values means there is nothing to back up, which counts as success;
    // otherwise the loading error is passed on.
    const bool neverMade = !sealedValuesStored_ && fs::symlink_status(keyFile_, ec).type() == fs::file_type::not_found;
    return neverMade ? Status{} : key;
  }
  return writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(key_), sizeof key_));
}

Result<std::string> SecretBox::seal(std::string_view plain) {
  // Returning before loadKey means an empty value neither needs a key nor causes one to be made.
  if (plain.empty()) return std::string();
  std::lock_guard lock(mu_);
  if (auto key = loadKey(true); !key) return key.error();
  // Layout: 24 bytes of nonce, 16 of tag, then the ciphertext, as long as the text. An 8-byte
  // password takes 48 bytes before encoding.
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
  // Each value needs a fresh nonce, as secretbox loses its secrecy when one repeats under the same
  // key. Sealing the same text twice therefore gives different results.
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
                        plain.size(), box.data(), key_);
  const std::string_view sealed(reinterpret_cast<const char*>(box.data()), box.size());
  return std::string(sealedPrefix) + base64Encode(sealed);
}

Result<std::string> SecretBox::reveal(std::string_view stored) {
  if (!isSealed(stored)) return std::string(stored);
  stored.remove_prefix(sealedPrefix.size());
  auto decoded = base64Decode(stored);
  // This check also keeps the subtraction that sizes plain from wrapping below zero.
  if (!decoded || decoded->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return Error("sealed secret is malformed");
  }
  const auto* box = reinterpret_cast<const unsigned char*>(decoded->data());
  const size_t size = decoded->size();
  std::lock_guard lock(mu_);
  if (auto key = loadKey(false); !key) return key.error();
  std::string plain(size - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box + crypto_secretbox_NONCEBYTES,
                                 size - crypto_secretbox_NONCEBYTES, box, key_) != 0) {
    return Error("sealed secret does not open with this key");
  }
  return plain;
}

}  // namespace util
