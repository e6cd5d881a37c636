/*
 * Decides whether bytes are a firmware the terminal can run and, if so, describes them. The checks
 * go from size to image magic, chip and description magic, and the first that fails gives the
 * refusal. Only then are the hashes computed and the text fields cut out at fixed offsets. The
 * bytes end up inside the returned image, so nothing is read from disk later.
 */
#include "httpapi/terminal/firmware_image.h"

#include <fmt/format.h>

#include <string_view>

#include "platform/hashes.h"
#include "util/text.h"

namespace httpapi {
namespace {

// Offsets in an ESP-IDF application image: the 24-byte image header, the first segment's 8-byte header,
// then the application description record.
constexpr size_t imageMagicOffset = 0;
constexpr unsigned char imageMagic = 0xE9;
constexpr size_t chipIDOffset = 12;
constexpr size_t descriptionMagicOffset = 32;
constexpr uint32_t descriptionMagic = 0xABCD5432;
constexpr size_t projectOffset = 80, projectWidth = 32;
constexpr size_t buildTimeOffset = 112, buildTimeWidth = 16;
constexpr size_t buildDateOffset = 128, buildDateWidth = 16;
constexpr size_t idfVersionOffset = 144, idfVersionWidth = 32;
constexpr size_t elfSHA256Offset = 176, idWidth = 8;

// Builds the number from the last byte down to the first. The bytes 32 54 CD AB give AB, ABCD,
// ABCD54 and finally 0xABCD5432. Width may be at most 4, and the caller makes sure the bytes
// exist.
uint32_t littleEndian(std::string_view bytes, size_t offset, size_t width) {
  uint32_t v = 0;
  // Without the cast, a byte such as 0xCD could be negative as a plain char and spoil the higher
  // bits.
  for (size_t i = width; i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return v;
}

// A fixed-width text field, up to its first zero byte.
std::string textField(std::string_view bytes, size_t offset, size_t width) {
  std::string_view field = bytes.substr(offset, width);
  // A field filled to its full width has no zero byte; find then gives npos and substr keeps the
  // whole field.
  return std::string(field.substr(0, field.find('\0')));
}

}  // namespace

std::string firmwareTooLargeMessage(int64_t size) {
  return fmt::format("firmware com {} bytes excede a particao OTA do leitor ({} bytes)", size, maxFirmwareSize);
}

util::Result<firmwareImage> parseFirmware(std::string path, std::string bytes) {
  auto size = static_cast<int64_t>(bytes.size());
  // Must come first: the fixed offsets below reach up to byte 184, and the minimum of 65536 keeps
  // them all inside the buffer.
  if (size < minFirmwareSize) return util::Error("arquivo muito pequeno para ser um firmware do leitor");
  if (size > maxFirmwareSize) return util::Error(firmwareTooLargeMessage(size));
  if (static_cast<unsigned char>(bytes[imageMagicOffset]) != imageMagic) {
    return util::Error(
        "arquivo invalido: nao e uma imagem de aplicativo ESP32 (use o firmware.bin, nao bootloader/particoes)");
  }
  if (littleEndian(bytes, chipIDOffset, 2) != 0) {
    return util::Error("firmware compilado para outro chip (esperado ESP32)");
  }
  if (littleEndian(bytes, descriptionMagicOffset, 4) != descriptionMagic) {
    return util::Error("arquivo invalido: descritor do aplicativo nao encontrado (nao e o firmware.bin do leitor)");
  }
  const auto md5 = platform::md5(bytes);
  if (!md5) return util::Error("o sistema recusou calcular o MD5 do firmware");
  const auto sha256 = platform::sha256(bytes);
  firmwareImage image;
  image.Path = std::move(path);
  image.Size = size;
  image.MD5 = util::hexEncode(md5->data(), md5->size());
  image.SHA256 = util::hexEncode(sha256.data(), sha256.size());
  // Eight raw bytes become 16 hexadecimal digits.
  image.ID = util::hexEncode(bytes.data() + elfSHA256Offset, idWidth);
  image.Project = textField(bytes, projectOffset, projectWidth);
  image.BuildTime = textField(bytes, buildTimeOffset, buildTimeWidth);
  image.BuildDate = textField(bytes, buildDateOffset, buildDateWidth);
  image.IDFVersion = textField(bytes, idfVersionOffset, idfVersionWidth);
  // Moved last, since the hashes and fields above are read from these bytes.
  image.data = std::make_shared<const std::string>(std::move(bytes));
  return image;
}

}  // namespace httpapi
