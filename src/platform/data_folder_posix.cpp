/*
 * Gives POSIX systems a data folder relative to the working directory.
 */
#include "platform/data_folder.h"

namespace platform {

std::filesystem::path defaultDataFolder() { return "data"; }

}  // namespace platform
