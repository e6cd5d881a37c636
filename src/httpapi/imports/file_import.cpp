// Price lists from uploaded files: staging a copy for later imports, previewing a workbook, and importing
// a workbook at once with a column mapping.
#include "httpapi/file_import.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "http/multipart.h"
#include "httpapi/import_json.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/limits.h"
#include "importdata/mapping.h"
#include "util/log.h"
#include "util/random.h"
#include "util/text.h"

namespace httpapi {
namespace {

namespace fs = std::filesystem;

constexpr size_t maxStageBody = 11534336;  // the file and 1 MiB of multipart framing
constexpr size_t formMemory = 10485760;
constexpr int maxMappedColumn = 127;

struct importedCount {
  int64_t imported = 0;
};

// The stage answer: the staged copy's path beside the members of the preview.
struct stagedFile {
  std::string path;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  size_t count = 0;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::importedCount> {
  static constexpr auto fields = std::make_tuple(json::field("imported", &httpapi::importedCount::imported));
};

template <>
struct json::Record<httpapi::stagedFile> {
  using R = httpapi::stagedFile;
  static constexpr auto fields = std::make_tuple(json::field("path", &R::path), json::field("headers", &R::headers),
                                                 json::field("rows", &R::rows), json::field("count", &R::count));
};

namespace httpapi {
namespace {

// From the last "." to the end, when no "/" or "\" follows it; empty when there is none.
std::string extensionOf(std::string_view filename) {
  size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos || filename.find_first_of("/\\", dot) != std::string_view::npos) return "";
  return std::string(filename.substr(dot));
}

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
  if (upload && util::asciiLower(extensionOf(upload->file->filename)) != ".xlsx") {
    writeError(response, 400, "use um arquivo Excel XLSX");
    return std::nullopt;
  }
  return upload;
}

bool readExcelUpload(const Upload& upload, http::Response& response, importdata::TableSink& sink) {
  auto content = upload.file->read();
  if (!content) {
    writeError(response, 400, "arquivo Excel invalido ou maior que 10 MB");
    return false;
  }
  if (util::Status read = importdata::ReadExcel(content->bytes(), sink); !read) {
    writeError(response, 400, read.error().text());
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

// Creates the folder and its missing parents, each created one for the owner only.
std::error_code createPrivateDirectories(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (ec) return ec;
  for (const auto& p : missing) {
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return ec;
  }
  if (!fs::is_directory(folder, ec)) return std::make_error_code(std::errc::not_a_directory);
  return ec;
}

// Writes the copy for the owner only; the permissions are set before any byte is written.
std::error_code writePrivateFile(const fs::path& path, std::string_view content) {
  std::error_code ec;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::make_error_code(std::errc::io_error);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec) return ec;
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) return std::make_error_code(std::errc::io_error);
  return {};
}

void stage(Server& server, const http::Request& request, http::Response& response) {
  if (request.method != "POST") {
    methodNotAllowed(response, "POST");
    return;
  }
  auto upload = readUpload(request, response, maxStageBody, "arquivo invalido ou maior que 10 MB",
                           "selecione um arquivo CSV ou XLSX");
  if (!upload) return;
  const std::string extension = util::asciiLower(extensionOf(upload->file->filename));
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
    writeError(response, 400, read.error().text());
    return;
  }

  fs::path folder = server.config.ImportDirectory.empty() ? fs::path("data") / "imports" : fs::path(server.config.ImportDirectory);
  if (auto ec = createPrivateDirectories(folder)) {
    util::logf("create import staging directory: {}", ec.message());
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
  if (auto ec = writePrivateFile(path, bytes)) {
    util::logf("store import file: {}", ec.message());
    writeError(response, 500, "nao foi possivel armazenar o arquivo para importacoes futuras");
    return;
  }
  writeJSON(response, 200,
            stagedFile{path.string(), std::move(preview.preview.Headers), std::move(preview.preview.Rows),
                       preview.preview.Count});
}

void preview(Server&, const http::Request& request, http::Response& response) {
  if (request.method != "POST") {
    methodNotAllowed(response, "POST");
    return;
  }
  auto upload = readExcelForm(request, response);
  if (!upload) return;
  importdata::PreviewCollector preview;
  if (!readExcelUpload(*upload, response, preview)) return;
  writeJSON(response, 200, preview.preview);
}

void execute(Server& server, const http::Request& request, http::Response& response) {
  if (request.method != "POST") {
    methodNotAllowed(response, "POST");
    return;
  }
  auto upload = readExcelForm(request, response);
  if (!upload) return;
  // The rows become products while the workbook is read, so the mapping is taken from the form first;
  // its errors still rank below the workbook's own. Without one the mapper refuses at the header, and
  // the workbook is read only for its verdict.
  auto mapping = parseFormMapping(upload->form);
  const auto discard = [](const catalog::Product&) { return util::Status{}; };
  importdata::ProductMapper checker(mapping ? *mapping : importdata::Mapping{}, discard);
  if (!readExcelUpload(*upload, response, checker)) return;
  if (!mapping) {
    writeError(response, 400, mapping.error().text());
    return;
  }
  if (auto checked = checker.verdict(); !checked) {
    writeError(response, 400, checked.error().text());
    return;
  }
  // Every row is good: the workbook is read once more inside the import, each product written as it is
  // mapped, so that a large list is never held whole. Terminals wait for the store meanwhile, as they
  // do for any import.
  auto written = server.store.ImportEach([&](const catalog::Store::ProductPut& put) -> util::Status {
    auto content = upload->file->read();
    if (!content) return content.error();
    importdata::ProductMapper writer(*mapping, put);
    if (auto read = importdata::ReadExcel(content->bytes(), writer); !read) return read;
    return writer.verdict();
  });
  answerImport(response, written, checker.rowCount());
}

}  // namespace

void answerImport(http::Response& response, const util::Status& written, size_t count) {
  if (!written) {
    util::logf("import products: {}", written.error().text());
    writeError(response, 500, "nao foi possivel importar os produtos");
    return;
  }
  writeJSON(response, 200, importedCount{static_cast<int64_t>(count)});
}

void finishImport(Server& server, http::Response& response, const std::vector<catalog::Product>& products) {
  answerImport(response, server.store.Import(products), products.size());
}

void bindFileImportRoutes(Server&, RouteTable& routes) {
  routes.guardedRoute("/api/import/file/stage", stage);
  routes.guardedRoute("/api/import/file/preview", preview);
  routes.guardedRoute("/api/import/file/execute", execute);
}

}  // namespace httpapi
