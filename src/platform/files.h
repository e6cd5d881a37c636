#pragma once
// Making file contents durable, which standard C++ cannot ask for.
#include <filesystem>
#include <system_error>

namespace platform {

// Flushes the file's bytes to the disk.
std::error_code syncFile(const std::filesystem::path& path);
// Makes the folder's entries (a rename into it) durable; a no-op where the system has no such call.
std::error_code syncDirectory(const std::filesystem::path& folder);

}  // namespace platform
