#pragma once
// Small ESP-IDF application images for tests: the image header, the first segment header and the
// application description record at offset 32, the rest filler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

struct Esp32Image {
  size_t size = 70000;
  unsigned char magic = 0xE9;
  uint16_t chip = 0;                      // 0: the plain ESP32
  uint32_t descriptionMagic = 0xABCD5432;  // absent in a bootloader image
  std::string_view project = "leitor-precos";
  std::string_view buildTime = "14:05:09";
  std::string_view buildDate = "Mar  1 2025";
  std::string_view idfVersion = "v5.1.2";
  unsigned char idSeed = 0xA0;  // the ELF SHA-256's first bytes are idSeed, idSeed+1, ...

  std::string bytes() const {
    std::string b(size, '\0');
    auto put = [&](size_t offset, uint64_t value, size_t width) {
      for (size_t i = 0; i < width && offset + i < b.size(); ++i) b[offset + i] = static_cast<char>(value >> (8 * i));
    };
    auto text = [&](size_t offset, std::string_view t) {
      for (size_t i = 0; i < t.size() && offset + i < b.size(); ++i) b[offset + i] = t[i];
    };
    for (size_t i = 256; i < b.size(); ++i) b[i] = static_cast<char>(i * 7 % 251);
    put(0, magic, 1);
    put(12, chip, 2);
    put(32, descriptionMagic, 4);
    text(80, project);
    text(112, buildTime);
    text(128, buildDate);
    text(144, idfVersion);
    for (size_t i = 0; i < 32; ++i) put(176 + i, static_cast<unsigned char>(idSeed + i), 1);
    return b;
  }
};

}  // namespace testsupport
