// Price lists from uploaded files: staging a copy for later imports, previewing a workbook, and importing
// a workbook at once with a column mapping.
#include "httpapi/imports/import_answer.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "catalog/store.h"
#include "http/multipart.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/imports/routes.h"
#include "httpapi/jsonio.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/import_runner.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "util/files.h"
#include "util/log.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {
namespace {

namespace fs = std::filesystem;

constexpr size_t maxStageBody = 11534336;  // the file and 1 MiB of multipart framing
constexpr size_t formMemory = 10485760;
constexpr int maxMappedColumn = 127;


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

void stageImportFile(Server& server, const http::Request& request, http::Response& response) {
  auto upload = readUpload(request, response, maxStageBody, "arquivo invalido ou maior que 10 MB",
                           "selecione um arquivo CSV ou XLSX");
  if (!upload) return;
  const std::string extension = util::asciiLower(util::fileExtension(upload->file->filename));
  if (extension != ".csv" && extension != ".xlsx") {
    writeError(response, 400, "use um arquivo CSV ou Excel XLSX");
    return;
  }
  auto content = upload->file->read(importdata::maxCSVBody + 1);
  if (!content) {
    writeError(response, 400, "nao foi possivel ler o arquivo");
    return;
  }
  const std::string_view bytes = content->bytes();
  if (bytes.size() > importdata::maxCSVBody) {
    writeError(response, 400, "arquivo invalido ou maior que 10 MB");
    return;
  }
  importdata::PreviewCollector preview;
  auto read = extension == ".xlsx" ? importdata::ReadExcel(bytes, preview) : importdata::readCSVTable(bytes, preview);
  if (!read) {
    writeSourceRefusal(response, 400, read.error(), preview.badRows);
    return;
  }

  fs::path folder = server.config.ImportDirectory.empty() ? fs::path("data") / "imports"
                                                          : util::pathFromUTF8(server.config.ImportDirectory);
  if (auto made = util::createPrivateDirectories(folder); !made) {
    util::logf("create import staging directory: {}", made.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo para importacoes futuras");
    return;
  }
  auto name = util::randomHex(16);
  if (!name) {
    util::logf("generate staged import file name: {}", name.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo");
    return;
  }
  fs::path path = (folder / (*name + extension)).lexically_normal();
  if (auto written = util::writePrivateFile(path, bytes); !written) {
    util::logf("store import file: {}", written.error().text());
    writeError(response, 500, "nao foi possivel armazenar o arquivo para importacoes futuras");
    return;
  }
  writeJSON(response, 200,
            stagedFile{path.string(), std::move(preview.preview.Headers), std::move(preview.preview.Rows),
                       preview.preview.Count, std::move(preview.preview.Encoding)});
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
  answerImport(response, importdata::writeProducts(*products, catalogWriter(server)));
}

}  // namespace

void bindFileImportRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/file/stage", {{"POST", stageImportFile, maxStageBody}});
  routes.guardedRoute("/api/import/file/preview", {{"POST", previewImportFile, importdata::maxCSVBody}});
  routes.guardedRoute("/api/import/file/execute", {{"POST", importFile, importdata::maxCSVBody}});
}

}  // namespace httpapi
