/*
 * Dispatches on the profile's Source to a file or a database query, and feeds either through
 * readProducts with the profile's columns. File access goes through readProfileFile, which checks
 * path, extension and size before any parsing, so loading, digesting and listing headers give the
 * same errors for a file that cannot be read. During a load, digest and products come from the
 * same bytes in memory.
 */
#include "importdata/saved_import.h"

#include <string>
#include <string_view>

#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/limits.h"
#include "util/digest.h"
#include "util/files.h"
#include "util/text.h"

namespace importdata {
namespace {

Mapping columns(const catalog::ColumnMapping& m) { return Mapping{m.Barcode, m.Name, m.Price, m.Unit}; }

uint64_t contentDigest(std::string_view content) {
  util::Digest digest;
  digest.add(content);
  return digest.value;
}

// The bytes of a file profile's file. Any readable path will do: it need not lie in the import folder.
util::Result<std::string> readProfileFile(const catalog::ImportProfile& profile) {
  const std::string path(util::trimSpace(profile.FilePath));
  if (path.empty()) return util::Error("informe o caminho do arquivo no servidor");
  if (auto whole = util::checkPathText(path); !whole) return whole.error();
  // Source holds the extension without its dot, and the path's case is ignored: for "csv",
  // "LISTA.CSV" passes and "lista.txt" does not.
  if (util::asciiLower(util::fileExtension(path)) != "." + profile.Source) {
    return util::Error("o caminho do arquivo deve terminar em ." + profile.Source);
  }
  // One byte over the limit is asked for, so that a file of exactly 10485760 bytes can be told
  // from a longer one, which the size check below refuses.
  auto content = util::readFileAtMost(util::pathFromUTF8(path), maxCSVBody + 1);
  if (!content) {
    if (content.error().is(util::ErrFileNotOpened)) {
      return util::Error("nao foi possivel abrir o arquivo no servidor; confira o caminho e as permissoes");
    }
    return util::Error("nao foi possivel ler o arquivo no servidor");
  }
  if (content->size() > maxCSVBody) return util::Error("o arquivo no servidor excede 10 MB");
  return content;
}

util::Status readProfileTable(const catalog::ImportProfile& profile, std::string_view content, TableSink& sink) {
  return profile.Source == "xlsx" ? ReadExcel(content, sink) : readCSVTable(content, sink);
}

util::Result<catalog::PackedProducts> loadFile(const catalog::ImportProfile& profile, const BadRowHandling& badRows,
                                               uint64_t* fileDigest) {
  auto content = readProfileFile(profile);
  if (!content) return content.error();
  // Set before the rows are mapped, so the caller has it even when the list is then refused.
  if (fileDigest != nullptr) *fileDigest = contentDigest(*content);
  return readProducts([&](TableSink& sink) { return readProfileTable(profile, *content, sink); },
                      columns(profile.Mapping), badRows);
}

// Rows are mapped as they arrive, as the database import maps them.
util::Result<catalog::PackedProducts> loadDatabase(const util::Context& parent, const catalog::ImportProfile& profile,
                                                   const DatabaseSource& database, const BadRowHandling& badRows) {
  // One deadline covers the query and the mapping together, since rows are mapped inside the sink
  // while the query runs.
  const util::Context ctx = parent.withTimeout(database.budget);
  auto query = [&](TableSink& sink) -> util::Status {
    auto read = QueryInto(ctx, profile.Database, MaxRows, sink, *database.engines, database.limits);
    if (!read) {
      // A read that failed once the context had ended reports the context's error in place of its
      // own, so the caller can recognise a time-out or a cancellation.
      if (auto ended = ctx.err(); !ended) return ended.error();
    }
    return read;
  };
  return readProducts(query, columns(profile.Mapping), badRows);
}

}  // namespace

util::Result<catalog::PackedProducts> loadImportProfileProducts(const util::Context& parent,
                                                                const catalog::ImportProfile& profile,
                                                                const DatabaseSource& database,
                                                                const BadRowHandling& badRows, uint64_t* fileDigest) {
  if (profile.Source == "csv" || profile.Source == "xlsx") return loadFile(profile, badRows, fileDigest);
  // fileDigest is left as it was: this source has no file bytes to digest.
  if (profile.Source == "database") return loadDatabase(parent, profile, database, badRows);
  return util::Error("origem de importacao invalida");
}

}  // namespace importdata

namespace importdata {

util::Result<uint64_t> profileFileDigest(const catalog::ImportProfile& profile) {
  auto content = readProfileFile(profile);
  if (!content) return content.error();
  return contentDigest(*content);
}

util::Result<std::vector<std::string>> profileFileHeaders(const catalog::ImportProfile& profile) {
  auto content = readProfileFile(profile);
  if (!content) return content.error();
  // The collector does not skip bad rows, so a table its reader refuses gives that error even when
  // its header was read.
  PreviewCollector table;
  if (auto read = readProfileTable(profile, *content, table); !read) return read.error();
  return std::move(table.preview.Headers);
}

}  // namespace importdata
