// Price lists from uploaded files: staging a copy for later imports, previewing a workbook, and importing
// a workbook at once with a column mapping.
#include "httpapi/imports/import_answer.h"

#include "httpapi/imports/dry_run.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "catalog/import_profile_json.h"
#include "catalog/store.h"
#include "http/multipart.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/saved_imports.h"
#include "httpapi/jsonio.h"
#include "httpapi/started_by.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/file_version.h"
#include "importdata/import_runner.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "importdata/saved_import.h"
#include "util/files.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {
namespace {

namespace fs = std::filesystem;

constexpr size_t maxStageBody = 11534336;  // the file and 1 MiB of multipart framing
constexpr size_t formMemory = 10485760;
constexpr int maxMappedColumn = 127;
constexpr size_t maxFileName = 255;  // bytes of an uploaded file's own name kept for people


// The stage answer: the staged copy's path beside the members of the preview.
struct stagedFile {
  std::string path;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  size_t count = 0;
  std::string encoding;  // a CSV file's, as read
};

}  // namespace
}  // namespace httpapi


template <>
struct json::Record<httpapi::stagedFile> {
  using R = httpapi::stagedFile;
  static constexpr auto fields = std::make_tuple(json::field("path", &R::path), json::field("headers", &R::headers),
                                                 json::field("rows", &R::rows), json::field("count", &R::count),
                                                 json::field("encoding", &R::encoding, json::omitEmpty));
};

namespace httpapi {
namespace {

// The uploaded part "file" of a multipart body within bodyLimit, or the answer already written.
struct Upload {
  http::MultipartForm form;
  const http::FormPart* file = nullptr;
};
std::optional<Upload> readUpload(const http::Request& request, http::Response& response, size_t bodyLimit,
                                 std::string_view invalidMessage, std::string_view missingMessage) {
  if (request.body.size() > bodyLimit) {
    writeError(response, 400, invalidMessage);
    return std::nullopt;
  }
  http::MultipartLimits limits;
  limits.memoryBudget = formMemory;
  limits.maxTotalBytes = bodyLimit;
  auto form = http::parseMultipartForm(request.header("Content-Type"), request.body, limits);
  if (!form) {
    writeError(response, 400, invalidMessage);
    return std::nullopt;
  }
  Upload upload{std::move(*form)};
  upload.file = upload.form.file("file");
  if (upload.file == nullptr) {
    writeError(response, 400, missingMessage);
    return std::nullopt;
  }
  return upload;
}

// readExcelUpload, in two steps so that the execute endpoint can read its mapping in between: first the
// uploaded part, an XLSX file; then the workbook read into sink. Each gives false when the answer is
// already written.
std::optional<Upload> readExcelForm(const http::Request& request, http::Response& response) {
  auto upload = readUpload(request, response, importdata::maxCSVBody, "arquivo Excel invalido ou maior que 10 MB",
                           "selecione um arquivo Excel");
  if (upload && util::asciiLower(util::fileExtension(upload->file->filename)) != ".xlsx") {
    writeError(response, 400, "use um arquivo Excel XLSX");
    return std::nullopt;
  }
  return upload;
}

// A refusal lists the bad rows that sink met, which badRows holds.
bool readExcelUpload(const Upload& upload, http::Response& response, importdata::TableSink& sink,
                     const importdata::BadRows& badRows) {
  auto content = upload.file->read();
  if (!content) {
    writeError(response, 400, "arquivo Excel invalido ou maior que 10 MB");
    return false;
  }
  if (util::Status read = importdata::ReadExcel(content->bytes(), sink); !read) {
    writeSourceRefusal(response, 400, read.error(), badRows);
    return false;
  }
  return true;
}

// A column index field of the execute form: a decimal integer from 0 to 127; for the unit, empty or
// "-1" mean no unit column.
util::Result<importdata::Mapping> parseFormMapping(const http::MultipartForm& form) {
  importdata::Mapping mapping;
  const std::pair<const char*, int importdata::Mapping::*> fields[] = {{"barcode", &importdata::Mapping::Barcode},
                                                                      {"name", &importdata::Mapping::Name},
                                                                      {"price", &importdata::Mapping::Price},
                                                                      {"unit", &importdata::Mapping::Unit}};
  for (const auto& [name, member] : fields) {
    std::string raw = form.value(name).value_or("");
    std::string_view text = util::trimSpace(raw);
    const bool unit = std::string_view(name) == "unit";
    if (unit && (text.empty() || text == "-1")) {
      mapping.*member = -1;
      continue;
    }
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    bool decimal = !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
    if (decimal && text.front() == '-') value = -value;
    if (!decimal || value < 0 || value > maxMappedColumn) {
      return util::Error("mapeamento invalido para " + std::string(name));
    }
    mapping.*member = value;
  }
  return mapping;
}

// A staging upload read and parsed (a file that does not parse is never kept), or the answer already
// written.
struct ParsedUpload {
  Upload upload;
  std::string extension;  // ".csv" or ".xlsx"
  http::PartContent content;
  importdata::PreviewCollector preview;
};
std::optional<ParsedUpload> readStagingUpload(const http::Request& request, http::Response& response) {
  auto upload = readUpload(request, response, maxStageBody, "arquivo invalido ou maior que 10 MB",
                           "selecione um arquivo CSV ou XLSX");
  if (!upload) return std::nullopt;
  std::string extension = util::asciiLower(util::fileExtension(upload->file->filename));
  if (extension != ".csv" && extension != ".xlsx") {
    writeError(response, 400, "use um arquivo CSV ou Excel XLSX");
    return std::nullopt;
  }
  auto content = upload->file->read(importdata::maxCSVBody + 1);
  if (!content) {
    writeError(response, 400, "nao foi possivel ler o arquivo");
    return std::nullopt;
  }
  ParsedUpload parsed{std::move(*upload), std::move(extension), std::move(*content), {}};
  const std::string_view bytes = parsed.content.bytes();
  if (bytes.size() > importdata::maxCSVBody) {
    writeError(response, 400, "arquivo invalido ou maior que 10 MB");
    return std::nullopt;
  }
  auto read = parsed.extension == ".xlsx" ? importdata::ReadExcel(bytes, parsed.preview)
                                          : importdata::readCSVTable(bytes, parsed.preview);
  if (!read) {
    writeSourceRefusal(response, 400, read.error(), parsed.preview.badRows);
    return std::nullopt;
  }
  return parsed;
}

// Keeps a copy of an upload in the import folder under a fresh random name; its path, or the answer
// already written.
std::optional<fs::path> storeStagedCopy(Server& server, const ParsedUpload& parsed, http::Response& response) {
  fs::path folder = server.config.ImportDirectory.empty() ? fs::path("data") / "imports"
                                                          : util::pathFromUTF8(server.config.ImportDirectory);
  if (auto made = util::createPrivateDirectories(folder); !made) {
    util::logf("create import staging directory: {}", made.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo para importacoes futuras");
    return std::nullopt;
  }
  auto name = util::randomHex(16);
  if (!name) {
    util::logf("generate staged import file name: {}", name.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo");
    return std::nullopt;
  }
  fs::path path = (folder / (*name + parsed.extension)).lexically_normal();
  if (auto written = util::writePrivateFile(path, parsed.content.bytes()); !written) {
    util::logf("store import file: {}", written.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo para importacoes futuras");
    return std::nullopt;
  }
  return path;
}

void stageImportFile(Server& server, const http::Request& request, http::Response& response) {
  auto parsed = readStagingUpload(request, response);
  if (!parsed) return;
  auto path = storeStagedCopy(server, *parsed, response);
  if (!path) return;
  importdata::Preview& preview = parsed->preview.preview;
  writeJSON(response, 200,
            stagedFile{path->string(), std::move(preview.Headers), std::move(preview.Rows), preview.Count,
                       std::move(preview.Encoding)});
}

// POST "/api/import/profiles/<id>/file": a new version of a saved file import's file, staged like any
// upload once its headers fit the saved mapping and the version it replaces; the import reads it from
// its next run on. The earlier copy stays where it is: nothing deletes a staged file, and a path the
// owner typed is never written to.
void replaceProfileFile(Server& server, const http::Request& request, http::Response& response) {
  const std::string id = *itemKey(request, "/api/import/profiles/");
  auto profile = server.store.ImportProfile(id);
  if (!profile) return writeError(response, 404, profileNotFound);
  if (profile->Source != "csv" && profile->Source != "xlsx") {
    return writeError(response, 400, "esta importacao nao le um arquivo");
  }
  auto parsed = readStagingUpload(request, response);
  if (!parsed) return;
  std::optional<std::vector<std::string>> oldHeaders;
  if (auto headers = importdata::profileFileHeaders(*profile)) oldHeaders = std::move(*headers);
  const catalog::ColumnMapping& m = profile->Mapping;
  if (auto fits = importdata::checkFileVersion({m.Barcode, m.Name, m.Price, m.Unit}, oldHeaders,
                                               parsed->preview.preview.Headers);
      !fits) {
    return writeError(response, 400, fits.error().text());
  }
  auto path = storeStagedCopy(server, *parsed, response);
  if (!path) return;
  if (auto replaced = server.store.ReplaceImportProfileFile(id, parsed->extension.substr(1), path->string(),
                                                            uploadedFileName(parsed->upload.file->filename));
      !replaced) {
    if (replaced.error().is(catalog::ErrNotFound)) return writeError(response, 404, profileNotFound);
    util::logf("replace file of import profile {}: {}", util::quote(id), replaced.error().text());
    return writeError(response, 500, "nao foi possivel substituir o arquivo da importacao");
  }
  auto updated = server.store.ImportProfile(id);
  if (!updated) return writeError(response, 404, profileNotFound);
  updated->Database.Password.clear();  // as listed
  writeJSON(response, 200, *updated);
}

void previewImportFile(Server&, const http::Request& request, http::Response& response) {
  auto upload = readExcelForm(request, response);
  if (!upload) return;
  importdata::PreviewCollector preview;
  if (!readExcelUpload(*upload, response, preview, preview.badRows)) return;
  writeJSON(response, 200, preview.preview);
}

void importFile(Server& server, const http::Request& request, http::Response& response) {
  auto upload = readExcelForm(request, response);
  if (!upload) return;
  // The mapping's own errors rank below the workbook's: without a mapping the mapper refuses at the
  // header, and the workbook is read only for its verdict.
  auto mapping = parseFormMapping(upload->form);
  importdata::ProductMapper mapper(mapping ? *mapping : importdata::Mapping{});
  if (!readExcelUpload(*upload, response, mapper, mapper.badRows())) return;
  if (!mapping) return writeError(response, 400, mapping.error().text());
  auto products = mapper.finish();
  if (!products) return writeSourceRefusal(response, 400, products.error(), mapper.badRows());
  catalog::ChangeSource source{catalog::SourceKind::File, uploadedFileName(upload->file->filename), startedBy(request)};
  if (dryRunRequested(request)) {
    return answerDryRun(server, response, std::move(*products), {}, {catalogWriter(server, std::move(source))});
  }
  answerImport(response, importdata::writeProducts(*products, catalogWriter(server, std::move(source))));
}

}  // namespace

std::string uploadedFileName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name = util::trimSpace(name);
  return name.size() <= maxFileName && util::isValidUTF8(name) ? std::string(name) : std::string();
}

void bindFileImportRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/file/stage", {{"POST", stageImportFile, maxStageBody}});
  routes.guardedRoute("/api/import/file/preview", {{"POST", previewImportFile, importdata::maxCSVBody}});
  routes.guardedRoute("/api/import/file/execute", {{"POST", importFile, importdata::maxCSVBody}});
  routes.guardedItemActionRoute("/api/import/profiles/", "file", {{"POST", replaceProfileFile, maxStageBody}});
}

}  // namespace httpapi
