#include "importdata/text_encoding.h"

#include "importdata/csv_reader.h"
#include "util/text.h"

namespace importdata {
namespace {

// 0x80 to 0x9F; the five bytes Windows-1252 leaves undefined keep their C1 code points, as browsers
// read them, so that no byte is lost.
constexpr char32_t highControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string_view encodingName(TextEncoding encoding) {
  return encoding == TextEncoding::Windows1252 ? "Windows-1252" : "UTF-8";
}

std::string windows1252ToUTF8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out.push_back(byte);
    } else {
      util::appendUTF8(out, b < 0xA0 ? highControls[b - 0x80] : static_cast<char32_t>(b));
    }
  }
  return out;
}

CSVText::CSVText(std::string_view content) {
  const std::string_view withoutMark = dropByteOrderMark(content);
  // A byte-order mark says UTF-8 whatever follows it.
  if (withoutMark.size() != content.size() || util::isValidUTF8(content)) {
    text_ = withoutMark;
    return;
  }
  converted_ = windows1252ToUTF8(content);
  text_ = converted_;
  encoding_ = TextEncoding::Windows1252;
}

}  // namespace importdata
