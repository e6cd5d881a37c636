#pragma once
// What the server role reads from its environment, and the paths derived from the database path.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace host {

inline constexpr const char* defaultAddress = "0.0.0.0:8080";
// The default data folder joined with "tessalvine.db": on Linux "data/tessalvine.db", relative, made
// absolute against the working directory; on Windows beside the executable (C:\Vantelora\data\tessalvine.db).
std::filesystem::path defaultDataPath();

// The variable (as UTF-8) trimmed of white space at both ends, or fallback when that is empty.
std::string envOrDefault(const char* key, std::string_view fallback);

// True for "localhost" (any letter case) and addresses in 127.0.0.0/8 or ::1; false for ":8080",
// "0.0.0.0:8080", machine names and anything that does not split into host and port.
bool isLoopbackAddress(std::string_view address);

// An http or https origin: scheme, host and an optional port, nothing else ("https://api.bling.com.br",
// "http://127.0.0.1:9911"); one trailing "/" is dropped. The error says what is wrong with it.
util::Result<std::string> parseOrigin(std::string_view text);

// Paths derived from the absolute database path D.
struct DataPaths {
  std::filesystem::path database;         // D
  std::filesystem::path importDirectory;  // folder of D / "imports"
  std::filesystem::path backupDirectory;  // folder of the folder of D / "backup"
};
DataPaths dataPaths(const std::filesystem::path& database);

// Takes from an existing data or backup folder the access of users other than its owner and the owner's
// group (the folders are made 0750), logging it once: one made by hand or by an older version may let
// every local user open the database and its copies. A missing folder is left to be made.
void narrowFolder(const std::filesystem::path& folder);

}  // namespace host
