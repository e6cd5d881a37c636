#pragma once
// Where the system keeps the certificate authorities it trusts, for clients that take a bundle file
// rather than asking the system themselves.
#include <optional>
#include <string>

namespace platform {

// The bundle file of the system's trusted roots, or nothing when none of the known places has one.
std::optional<std::string> systemCertificateBundle();

}  // namespace platform
