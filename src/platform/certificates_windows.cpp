#include "platform/certificates.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace platform {
namespace {

// The roots as PEM text: every certificate of the store, in its order. Windows fetches some roots only
// when a chain first needs them; those it has not fetched yet are not in the store, nor here.
std::optional<std::string> exportRoots() {
  // The user's view of the store holds the machine's roots too (a service's user is the machine).
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"ROOT");
  if (store == nullptr) return std::nullopt;
  std::string pem;
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    DWORD size = 0;
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                              nullptr, &size)) {
      continue;
    }
    std::string block(size, '\0');
    if (CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded, CRYPT_STRING_BASE64HEADER,
                             block.data(), &size)) {
      block.resize(size);
      pem += block;
    }
  }
  CertCloseStore(store, 0);
  if (pem.empty()) return std::nullopt;
  return pem;
}

// A fresh name: the folder is created only where nothing was, so nobody can have prepared it.
std::optional<std::filesystem::path> newPrivateFolder() {
  std::error_code ec;
  const auto temporary = std::filesystem::temp_directory_path(ec);
  if (ec) return std::nullopt;
  unsigned char random[8];
  if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return std::nullopt;
  char name[40];
  std::snprintf(name, sizeof name, "vantelora-roots-%02x%02x%02x%02x%02x%02x%02x%02x", random[0], random[1], random[2],
                random[3], random[4], random[5], random[6], random[7]);
  auto folder = temporary / name;
  if (createDirectory(folder, std::filesystem::perms::owner_all)) return std::nullopt;
  return folder;
}

// The C libraries open files by names in the system code page; a path it cannot spell is no path.
std::optional<std::string> inCodePage(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  BOOL lossy = FALSE;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return std::nullopt;
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

class ExportedRoots {
public:
  ExportedRoots() {
    auto pem = exportRoots();
    if (!pem) return;
    auto made = newPrivateFolder();
    if (!made) return;
    folder_ = *made;
    const auto file = folder_ / "roots.pem";
    if (!createPrivateFile(file, *pem)) path_ = inCodePage(file);
  }
  ~ExportedRoots() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ExportedRoots(const ExportedRoots&) = delete;
  ExportedRoots& operator=(const ExportedRoots&) = delete;

  const std::optional<std::string>& path() const { return path_; }

private:
  std::filesystem::path folder_;
  std::optional<std::string> path_;
};

}  // namespace

std::optional<std::string> systemCertificateBundle() {
  static const ExportedRoots roots;
  return roots.path();
}

}  // namespace platform
