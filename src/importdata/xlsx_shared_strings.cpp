// The shared string table: plain and rich-text items (runs joined), phonetic guides left out.
#include "importdata/xlsx_parts.h"

namespace importdata {
namespace {

// Gathers the text of each si item in item_ and adds it to the table at the item's end. Empty
// items are added too, because cells refer to strings by position.
class SharedStringsHandler : public XMLHandler {
public:
  SharedStrings strings;

  util::Status startElement(std::string_view name, const XMLAttributes&) override {
    if (name == "si") {
      inItem_ = true;
      item_.clear();
    } else if (name == "rPh") {
      inPhonetic_ = true;
    } else if (name == "t" && inItem_ && !inPhonetic_) {
      inText_ = true;
    }
    return {};
  }

  util::Status endElement(std::string_view name) override {
    if (name == "si") {
      // Decoded only once the item is whole, since an escape may arrive split between two text
      // chunks.
      decodeEscapes(item_);
      strings.add(item_);
      inItem_ = false;
    } else if (name == "rPh") {
      inPhonetic_ = false;
    } else if (name == "t") {
      inText_ = false;
    }
    return {};
  }

  util::Status text(std::string_view chunk) override {
    if (inText_) item_.append(chunk);
    return {};
  }

private:
  std::string item_;
  bool inItem_ = false;
  bool inPhonetic_ = false;
  bool inText_ = false;
};

}  // namespace

// String i runs from the end of the one before it to its own end: after "ab", "" and "cde" the
// ends are 2, 2 and 5, so at(2) starts at 2 and is 3 bytes long. The caller keeps i below size().
// The view points into pool_, so a later add or shrinkToFit may invalidate it.
std::string_view SharedStrings::at(size_t i) const {
  size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(pool_).substr(begin, ends_[i] - begin);
}

void SharedStrings::add(std::string_view text) {
  pool_.append(text);
  ends_.push_back(pool_.size());
}

void SharedStrings::shrinkToFit() {
  pool_.shrink_to_fit();
  ends_.shrink_to_fit();
}

util::Result<SharedStrings> readSharedStrings(ZipArchive& archive, const std::string& path, uint64_t maxBytes) {
  SharedStringsHandler handler;
  if (util::Status s = parseXMLPart(archive, path, maxBytes, handler); !s) return s.error();
  // The table is held for the whole sheet, alongside the rows read from it.
  handler.strings.shrinkToFit();
  return std::move(handler.strings);
}

}  // namespace importdata
