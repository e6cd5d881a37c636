#pragma once
// The one published terminal firmware, and the state file ("firmware.json") that brings it back after a
// restart. Publishing writes files that must never be seen half-written: under a ".tmp" name, owner-only,
// then moved over the final name.
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "httpapi/terminal/firmware_image.h"
#include "json/json.h"
#include "util/result.h"

namespace httpapi {

// The state file's content, and the body of a publication by path.
struct firmwarePath {
  std::string path;
};

// Reads the image file an administrator names (quotes pasted around the path are fine) and checks it.
// The error's text is the refusal shown to the administrator.
util::Result<firmwareImage> loadFirmwareFile(std::string_view path);

class firmwareState {
public:
  using Image = std::shared_ptr<const firmwareImage>;

  // The state file lives beside the imports folder; without an imports folder nothing is persisted.
  // Then the image the state file names is published again (called once, before serving).
  void restoreFrom(const std::filesystem::path& importDirectory);

  // The image in force, or none. A download keeps the image it took even when another is published.
  Image get() const;

  // Puts image (none withdraws) in force and records it in the state file.
  void publish(Image image);

  // Stores an uploaded image as "firmware.bin" beside the state file (when there is one), then
  // publishes it. Fails, publishing nothing, when the file cannot be written.
  util::Result<Image> publishUpload(firmwareImage image);

  const std::filesystem::path& file() const { return file_; }

private:
  void publishLocked(Image image);
  void persist(const firmwareImage* image);

  std::filesystem::path file_;  // empty: no state file; set before serving, read-only afterwards

  mutable std::shared_mutex mu_;  // guards image_ only
  Image image_;

  // Serialises whole publications, file writes included, so the state file always names the image in
  // force. Taken before mu_.
  std::mutex publishing_;
};

}  // namespace httpapi

template <>
struct json::Record<httpapi::firmwarePath> {
  static constexpr auto fields = std::make_tuple(json::field("path", &httpapi::firmwarePath::path));
};
