#pragma once
// Files that others rely on: the staged imports, the firmware state and image, the daily backup copies
// and the secret key. They are the owner's alone, and a reader never sees one half-written: the bytes go
// to "<name>.tmp", which is synced, renamed over the name, and the folder synced, so that after a crash
// the name holds either the old content or the new, never a mix.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace util {

// The path that UTF-8 text names: paths are UTF-8 in strings, JSON and the database, and only
// std::filesystem::path holds the system's form. (Built from a plain string, a path takes the text in
// the system code page on Windows; its string() gives UTF-8 with libstdc++ on both systems.)
std::filesystem::path pathFromUTF8(std::string_view text);

// A path given as text (typed, or stored in a profile or a state file) is taken whole or not at all: the
// system would end it at a NUL byte (".../target.txt\0.csv" opens target.txt, whatever the extension
// check saw), and no file name the server is given needs a control character. Refused with a message
// for the panel.
Status checkPathText(std::string_view text);

// Creates folder and its missing parents, giving each new one permissions; fine when it exists. The one
// way folders are made, so that none is left with the umask's permissions.
Status createDirectories(const std::filesystem::path& folder, std::filesystem::perms permissions);
// For the owner only.
Status createPrivateDirectories(const std::filesystem::path& folder);

// The file could not be opened (missing, refused); readFileAtMost's other failures are reads.
extern const Error ErrFileNotOpened;

// At most limit bytes of path: a device or a file growing under us cannot make the read endless, and
// the memory taken follows the file's size, not the limit.
Result<std::string> readFileAtMost(const std::filesystem::path& path, size_t limit);

// Writes content to path for the owner only (a new file, private from its creation, before any byte is
// written), replacing what is there. Not atomic: for files nobody reads while they are written.
Status writePrivateFile(const std::filesystem::path& path, std::string_view content);

// The atomic form: content to "<path>.tmp", synced, renamed over path, folder synced.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view content);

// Finishes a file that a writer filled at temporary: syncs it, renames it over path and syncs the
// folder. temporary is removed when any step fails. For writers that stream (a database copy).
Status commitFile(const std::filesystem::path& temporary, const std::filesystem::path& path);

}  // namespace util
