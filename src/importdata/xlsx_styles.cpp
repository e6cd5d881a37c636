// Cell styles: the number format of every entry of cellXfs, from the workbook's numFmts or the built-ins.
#include <charconv>

#include "importdata/xlsx_parts.h"

namespace importdata {
namespace {

// Gives 0 when the text is empty, not wholly a number or too large for an int.
int formatId(std::string_view text) {
  int id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  return ec == std::errc() && end == text.data() + text.size() ? id : 0;
}

// Gathers raw ids and codes only; readStyles matches them after the parse, so the order of numFmts
// and cellXfs in the part does not matter.
class StylesHandler : public XMLHandler {
public:
  CellStyles styles;

  util::Status startElement(std::string_view name, const XMLAttributes& a) override {
    if (name == "numFmts") {
      inFormats_ = true;
    } else if (name == "cellXfs") {
      inCellXfs_ = true;
    } else if (name == "numFmt" && inFormats_) {
      styles.customCodes[formatId(a.get("numFmtId"))] = std::string(a.get("formatCode"));
    } else if (name == "xf" && inCellXfs_) {
      // A cell's style index is a position in this list, so every xf adds an id, even an
      // unreadable one; leaving one out, or taking an xf from outside cellXfs, would shift the
      // styles after it.
      styles.xfFormatIds.push_back(formatId(a.get("numFmtId")));
    }
    return {};
  }

  util::Status endElement(std::string_view name) override {
    if (name == "numFmts") inFormats_ = false;
    if (name == "cellXfs") inCellXfs_ = false;
    return {};
  }

  util::Status text(std::string_view) override { return {}; }

private:
  bool inFormats_ = false;  // numFmt elements also appear in differential formats, which cells never use
  bool inCellXfs_ = false;
};

}  // namespace

const NumberFormat* CellStyles::format(size_t styleIndex) const {
  if (styleIndex >= xfFormatIds.size()) return nullptr;
  auto it = formats.find(xfFormatIds[styleIndex]);
  return it == formats.end() ? nullptr : it->second.get();
}

util::Result<CellStyles> readStyles(ZipArchive& archive, const std::string& path, uint64_t maxBytes) {
  StylesHandler handler;
  if (util::Status s = parseXMLPart(archive, path, maxBytes, handler); !s) return s.error();
  CellStyles styles = std::move(handler.styles);
  for (int id : styles.xfFormatIds) {
    // Several styles can share an id, whose format is then built once.
    if (styles.formats.count(id) != 0) continue;
    auto custom = styles.customCodes.find(id);
    // The workbook's own code wins over the built-in one for the same id.
    std::string_view code = custom != styles.customCodes.end() ? std::string_view(custom->second) : NumberFormat::builtinCode(id);
    // An id with no code, or with General, gets no entry, so format() returns nullptr and the
    // sheet reader falls back to formatGeneral.
    if (!code.empty() && code != "General") styles.formats.emplace(id, std::make_unique<NumberFormat>(code));
  }
  return styles;
}

}  // namespace importdata
