#include "platform/certificates.h"

#include <sys/stat.h>

#include <array>

namespace platform {

std::optional<std::string> systemCertificateBundle() {
  // Debian and Ubuntu first; then the Red Hat, SUSE and Alpine places.
  static constexpr std::array<const char*, 5> places = {
      "/etc/ssl/certs/ca-certificates.crt",
      "/etc/pki/tls/certs/ca-bundle.crt",
      "/etc/ssl/ca-bundle.pem",
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
      "/etc/ssl/cert.pem",
  };
  for (const char* place : places) {
    struct stat info {};
    if (::stat(place, &info) == 0 && S_ISREG(info.st_mode)) return std::string(place);
  }
  return std::nullopt;
}

}  // namespace platform
