/*
 * Places the data folder beside the running executable, or under the working directory without its
 * path.
 */
#include "platform/command.h"
#include "platform/data_folder.h"

namespace platform {

std::filesystem::path defaultDataFolder() {
  auto executable = executablePath();
  return executable ? executable->parent_path() / "data" : std::filesystem::path("data");
}

}  // namespace platform
