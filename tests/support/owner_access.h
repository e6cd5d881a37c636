#pragma once
// What the system says about who may open a file: the tests' view of the owner-only rule, read through the
// system's own calls rather than the code under test.
#include <filesystem>

namespace platform_test {

// Only the owner may open path. POSIX: no group or other permission bit. Windows: an access list (never
// none, which lets everyone in) whose entries are all for the current user, SYSTEM or the Administrators.
bool onlyOwnerCanOpen(const std::filesystem::path& path);

// Nobody but the owner and the owner's group may open path (a folder made with 0750). Windows has no such
// group: there it is onlyOwnerCanOpen.
bool othersCannotOpen(const std::filesystem::path& path);

// Lets others read path: mode 0644, or an entry for Everyone.
void openToOthers(const std::filesystem::path& path);

// Makes a named pipe at path, whose opening for reading waits for a writer; false where the system has
// none that a path names (Windows).
bool makeFifo(const std::filesystem::path& path);

}  // namespace platform_test
