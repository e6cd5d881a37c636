#pragma once
// The text of a CSV file as UTF-8. Excel on Windows saves "CSV (separado por virgulas)" in Windows-1252,
// where every byte is a character: a file that is not valid UTF-8 (and has no UTF-8 byte-order mark) is
// read in that encoding, so that "Limão" arrives as "Limão" instead of being lost to replacement marks.
#include <string>
#include <string_view>

namespace importdata {

enum class TextEncoding { UTF8, Windows1252 };

// "UTF-8" or "Windows-1252", as the panel shows it.
std::string_view encodingName(TextEncoding encoding);

// A file's content as UTF-8 text, without its byte-order mark. Holds a converted copy only when the
// content needed one; otherwise text() points into the content, which must outlive this.
class CSVText {
public:
  explicit CSVText(std::string_view content);
  CSVText(const CSVText&) = delete;
  CSVText& operator=(const CSVText&) = delete;

  std::string_view text() const { return text_; }
  TextEncoding encoding() const { return encoding_; }

private:
  std::string converted_;
  std::string_view text_;
  TextEncoding encoding_ = TextEncoding::UTF8;
};

// Each byte read as a Windows-1252 character, written as UTF-8.
std::string windows1252ToUTF8(std::string_view bytes);

}  // namespace importdata
