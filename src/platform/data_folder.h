#pragma once
// Where the server keeps its data when TESSALVINE_DATA does not say.
#include <filesystem>

namespace platform {

// POSIX systems: "data", relative, so under the working directory. Windows: the "data" folder beside the
// executable, where the installed program keeps it (C:\Vantelora\data); "data" when the executable's own
// path cannot be found.
std::filesystem::path defaultDataFolder();

}  // namespace platform
