/*
 * Feeds archive parts through an XML parser in chunks and collects what the workbook part and its
 * relationships hold. parseXMLPart drives the readers: it sends a part's text to a handler, whose
 * events fill a public result that the read function moves out only when the parse succeeded.
 * resolvePartPath and decodeEscapes turn raw targets and strings into archive paths and plain
 * text.
 */
#include "importdata/xlsx_parts.h"

#include <vector>

#include "util/text.h"

namespace importdata {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class WorkbookHandler : public XMLHandler {
public:
  WorkbookPart part;

  util::Status startElement(std::string_view name, const XMLAttributes& a) override {
    if (name == "workbookPr") {
      std::string_view v = a.get("date1904");
      part.date1904 = v == "1" || v == "true";
    } else if (name == "sheet") {
      part.sheets.push_back({std::string(a.get("name")), std::string(a.get("id", true))});
    }
    return {};
  }
  util::Status endElement(std::string_view) override { return {}; }
  util::Status text(std::string_view) override { return {}; }
};

class RelationshipsHandler : public XMLHandler {
public:
  Relationships relationships;

  util::Status startElement(std::string_view name, const XMLAttributes& a) override {
    if (name == "Relationship") {
      // A repeated id replaces the earlier entry.
      relationships[std::string(a.get("Id"))] =
          Relationship{std::string(a.get("Type")), std::string(a.get("Target")), a.get("TargetMode") == "External"};
    }
    return {};
  }
  util::Status endElement(std::string_view) override { return {}; }
  util::Status text(std::string_view) override { return {}; }
};

}  // namespace

util::Status parseXMLPart(ZipArchive& archive, const std::string& path, uint64_t maxBytes, XMLHandler& handler) {
  XMLStream stream(handler);
  if (util::Status s = archive.read(path, maxBytes, [&](std::string_view chunk) { return stream.feed(chunk); }); !s) {
    return s.error().wrap("read " + path);
  }
  // finish can still fail after every chunk went through, so its status counts as well.
  if (util::Status s = stream.finish(); !s) return s.error().wrap("read " + path);
  return {};
}

// Splits the joined path at either kind of slash and rebuilds it without empty, "." and ".."
// segments: "xl/" with "../docs//a.xml" gives "docs/a.xml". A ".." with nothing left to drop is
// ignored, so the result never climbs above the archive's root.
std::string resolvePartPath(std::string_view folder, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : std::string(folder) + std::string(target);
  std::vector<std::string> segments;
  size_t start = 0;
  // After a trailing slash start equals the size; that yields one last empty segment, and end + 1
  // then ends the loop.
  while (start <= joined.size()) {
    size_t end = joined.find_first_of("/\\", start);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = end + 1;
  }
  std::string path;
  for (const auto& s : segments) path += (path.empty() ? "" : "/") + s;
  return path;
}

void decodeEscapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape is seven characters long, so the closing underscore at i + 6 has to exist.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      int value = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int h = hexValue(text[k]);
        hex = hex && h >= 0;
        value = value * 16 + (h < 0 ? 0 : h);
      }
      // A surrogate is no character of its own, so its escape stays as written, like one with a
      // digit that is not hex.
      if (hex && !(value >= 0xD800 && value <= 0xDFFF)) {
        util::appendUTF8(out, static_cast<char32_t>(value));
        // The loop's own step skips the seventh character. Decoded text is not scanned again, so
        // "_x005F_x000D_" becomes the literal "_x000D_".
        i += 6;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  text = std::move(out);
}

util::Result<WorkbookPart> readWorkbookPart(ZipArchive& archive, const std::string& path, uint64_t maxBytes) {
  WorkbookHandler handler;
  if (util::Status s = parseXMLPart(archive, path, maxBytes, handler); !s) return s.error();
  return std::move(handler.part);
}

util::Result<Relationships> readRelationships(ZipArchive& archive, const std::string& path, uint64_t maxBytes) {
  RelationshipsHandler handler;
  if (util::Status s = parseXMLPart(archive, path, maxBytes, handler); !s) return s.error();
  return std::move(handler.relationships);
}

}  // namespace importdata
