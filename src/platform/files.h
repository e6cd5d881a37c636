#pragma once
// Files and folders only their owner may open, made that way from the moment they exist, and the steps
// that make a file's contents durable: what standard C++ cannot ask for.
//
// Owner-only is the mode 0600 (files) or 0700 (folders) on POSIX systems. On Windows it is a protected
// access list granting the current user, SYSTEM and the Administrators, as a service and the people who
// administer the machine need; a folder passes it on to everything later created inside it, so the
// database, its journal and the daily copies made there by SQLite are the owner's too.
//
// Paths are UTF-8 in the rest of the code; they become the system's wide strings only here.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform {

// Creates folder, whose parent must exist, with permissions. On Windows, permissions that grant nothing
// to others give the owner-only access list (a POSIX group has no counterpart there beyond SYSTEM and the
// Administrators, which it holds); any others give the parent's, as Windows does by default. Fails when
// anything is at that path already.
std::error_code createDirectory(const std::filesystem::path& folder, std::filesystem::perms permissions);

// Creates path for the owner only and writes content into it. Fails when anything is at that path
// already, so that a file or link put there by someone else is never written through.
std::error_code createPrivateFile(const std::filesystem::path& path, std::string_view content);

// Takes from an existing file or folder the access it gives beyond permissions; narrowed tells whether
// there was any to take. POSIX: the mode bits outside permissions are cleared. Windows, when permissions
// grant nothing to others: an access list that lets in anyone but the user, SYSTEM and the Administrators
// is replaced by the owner-only one, which a folder passes on to what it holds.
std::error_code narrowPermissions(const std::filesystem::path& path, std::filesystem::perms permissions,
                                  bool& narrowed);

// Renames from over to in one step: a reader of to sees the old file or the new one, never neither.
// On Windows the rename is written through to the disk before it returns.
std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes the file's bytes to the disk.
std::error_code syncFile(const std::filesystem::path& path);
// Makes the folder's entries (a rename into it) durable; a no-op on Windows, where the rename itself
// was written through.
std::error_code syncDirectory(const std::filesystem::path& folder);

}  // namespace platform
