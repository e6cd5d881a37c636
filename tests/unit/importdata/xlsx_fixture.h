#pragma once
// Small XLSX workbooks built in the tests with libzip: the parts are written as given, so a test shows
// exactly the XML the reader meets.
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace importdata::testing {

struct ZipEntry {
  ZipEntry(std::string n, std::string d) : name(std::move(n)), data(std::move(d)) {}

  std::string name;
  std::string data;
  // When set, the entry's data is made on the fly: size bytes from generate(offset, buffer, length),
  // so that a test can pack far more than it could hold.
  uint64_t generatedSize = 0;
  std::function<void(uint64_t, char*, size_t)> generate;
};

namespace detail {

struct Generated {
  const ZipEntry* entry;
  uint64_t offset = 0;
};

inline zip_int64_t generatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
  auto* g = static_cast<Generated*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: g->offset = 0; return 0;
    case ZIP_SOURCE_READ: {
      uint64_t n = std::min<uint64_t>(length, g->entry->generatedSize - g->offset);
      g->entry->generate(g->offset, static_cast<char*>(data), static_cast<size_t>(n));
      g->offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = g->entry->generatedSize;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete g; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

}  // namespace detail

inline std::string zipArchive(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(out);
  zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open_from_source");
  for (const auto& e : entries) {
    zip_source_t* source = e.generate ? zip_source_function(archive, detail::generatedSource, new detail::Generated{&e})
                                      : zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    if (source == nullptr || zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
  zip_source_open(out);
  zip_source_seek(out, 0, SEEK_END);
  std::string bytes(static_cast<size_t>(zip_source_tell(out)), '\0');
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, bytes.data(), bytes.size());
  zip_source_close(out);
  zip_source_free(out);
  return bytes;
}

inline const char* mainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* relNS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* relTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

inline std::string worksheet(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"") + mainNS +
         "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

inline std::string sharedStrings(const std::vector<std::string>& items) {
  std::string xml = std::string("<sst xmlns=\"") + mainNS + "\">";
  for (const auto& i : items) xml += "<si>" + i + "</si>";
  return xml + "</sst>";
}

// A workbook whose sheets are listed in the given order; sheet k's part is "worksheets/sheet<k+1>.xml".
struct WorkbookSpec {
  using Sheets = std::vector<std::pair<std::string, std::string>>;
  WorkbookSpec(Sheets s = {}, std::string shared = {}, std::string st = {})
      : sheets(std::move(s)), sharedStrings(std::move(shared)), styles(std::move(st)) {}

  std::vector<std::pair<std::string, std::string>> sheets;  // name, worksheet XML
  std::string sharedStrings;  // empty: no part
  std::string styles;         // empty: no part
  bool date1904 = false;
  std::vector<ZipEntry> extra;
};

inline std::vector<ZipEntry> workbookEntries(const WorkbookSpec& book) {
  std::string workbook = std::string("<workbook xmlns=\"") + mainNS + "\" xmlns:r=\"" + relNS + "\">" +
                         (book.date1904 ? "<workbookPr date1904=\"1\"/>" : "") + "<sheets>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<ZipEntry> entries;
  for (size_t k = 0; k < book.sheets.size(); ++k) {
    std::string id = "rId" + std::to_string(k + 1);
    std::string part = "worksheets/sheet" + std::to_string(k + 1) + ".xml";
    workbook += "<sheet name=\"" + book.sheets[k].first + "\" sheetId=\"" + std::to_string(k + 1) + "\" r:id=\"" + id + "\"/>";
    rels += "<Relationship Id=\"" + id + "\" Type=\"" + relTypes + "worksheet\" Target=\"" + part + "\"/>";
    entries.push_back({"xl/" + part, book.sheets[k].second});
  }
  workbook += "</sheets></workbook>";
  if (!book.sharedStrings.empty()) {
    rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + relTypes + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    entries.push_back({"xl/sharedStrings.xml", book.sharedStrings});
  }
  if (!book.styles.empty()) {
    rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + relTypes + "styles\" Target=\"/xl/styles.xml\"/>";
    entries.push_back({"xl/styles.xml", book.styles});
  }
  rels += "</Relationships>";
  entries.push_back({"xl/workbook.xml", workbook});
  entries.push_back({"xl/_rels/workbook.xml.rels", rels});
  for (const auto& e : book.extra) entries.push_back(e);
  return entries;
}

inline std::string workbook(const WorkbookSpec& book) { return zipArchive(workbookEntries(book)); }

// One sheet of rows.
inline std::string singleSheet(const std::string& rows, std::string shared = {}, std::string styles = {}) {
  return workbook({{{"Planilha1", worksheet(rows)}}, std::move(shared), std::move(styles)});
}

}  // namespace importdata::testing
