#pragma once
// Where the system keeps the certificate authorities it trusts, for clients that take a bundle file
// rather than asking the system themselves (libpq, MariaDB's and FreeTDS's clients).
#include <optional>
#include <string>

namespace platform {

// The bundle file of the system's trusted roots, or nothing when there is none. POSIX systems keep one in
// a known place. Windows keeps its roots in the "ROOT" certificate store: they are written out once, at
// the first call, to a file in a folder of this process's own (owner-only, removed when the process
// ends). The path is in the form the client libraries open files by: the system code page on Windows.
std::optional<std::string> systemCertificateBundle();

}  // namespace platform
