#pragma once
// A terminal firmware image: an ESP-IDF application image for the plain ESP32 that fits the terminal's
// OTA partition. Checking one is a pure function of its bytes.
#include <cstdint>
#include <memory>
#include <string>

#include "util/result.h"
#include "util/time.h"

namespace httpapi {

inline constexpr int64_t minFirmwareSize = 65536;
inline constexpr int64_t maxFirmwareSize = 1966080;  // 0x1E0000, the terminal's OTA partition

// One published image; immutable once published.
struct firmwareImage {
  std::string Path;  // absolute path of the image file; empty for an upload kept only in memory
  int64_t Size = 0;
  std::string MD5;     // of the whole file, lower-case hexadecimal
  std::string SHA256;  // of the whole file, lower-case hexadecimal
  std::string ID;      // first 8 bytes of the application's ELF SHA-256, lower-case hexadecimal
  std::string Project;
  std::string BuildDate;
  std::string BuildTime;
  std::string IDFVersion;
  util::Time PublishedAt;
  std::shared_ptr<const std::string> data;  // the bytes served to terminals
};

// The refusal for an image of size bytes above maxFirmwareSize.
std::string firmwareTooLargeMessage(int64_t size);

// Checks the image and describes it; the error's text is the refusal shown to the administrator.
// PublishedAt is left for the caller to set.
util::Result<firmwareImage> parseFirmware(std::string path, std::string bytes);

}  // namespace httpapi
