// Checks arbitrary bytes as a terminal firmware image: nothing crashes, and an accepted image is
// described from its own bytes. Images are at least 64 KiB, more than a fuzzer input usually is, so an
// odd first byte pads the input with zeros up to the smallest size that can pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "httpapi/terminal/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0 && bytes.size() < httpapi::minFirmwareSize) {
    bytes.resize(httpapi::minFirmwareSize, '\0');
    bytes[0] = static_cast<char>(0xE9);
  }
  auto image = httpapi::parseFirmware("", bytes);
  if (!image) return 0;
  bool described = image->Size == static_cast<int64_t>(bytes.size()) && image->data && *image->data == bytes &&
                   image->ID.size() == 16 && image->MD5.size() == 32 && image->SHA256.size() == 64 &&
                   image->Project.size() <= 32 && image->BuildTime.size() <= 16 && image->BuildDate.size() <= 16 &&
                   image->IDFVersion.size() <= 32;
  if (!described) std::abort();
  return 0;
}
