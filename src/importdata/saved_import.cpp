#include "importdata/saved_import.h"

#include <string>
#include <string_view>

#include "importdata/csv_table.h"
#include "importdata/excel.h"
#include "importdata/limits.h"
#include "util/files.h"
#include "util/text.h"

namespace importdata {
namespace {

Mapping columns(const catalog::ColumnMapping& m) { return Mapping{m.Barcode, m.Name, m.Price, m.Unit}; }

// Any readable path will do: it need not lie in the import folder.
util::Result<catalog::PackedProducts> loadFile(const catalog::ImportProfile& profile, const BadRowHandling& badRows) {
  const std::string path(util::trimSpace(profile.FilePath));
  if (path.empty()) return util::Error("informe o caminho do arquivo no servidor");
  if (auto whole = util::checkPathText(path); !whole) return whole.error();
  if (util::asciiLower(util::fileExtension(path)) != "." + profile.Source) {
    return util::Error("o caminho do arquivo deve terminar em ." + profile.Source);
  }
  auto content = util::readFileAtMost(util::pathFromUTF8(path), maxCSVBody + 1);
  if (!content) {
    if (content.error().is(util::ErrFileNotOpened)) {
      return util::Error("nao foi possivel abrir o arquivo no servidor; confira o caminho e as permissoes");
    }
    return util::Error("nao foi possivel ler o arquivo no servidor");
  }
  if (content->size() > maxCSVBody) return util::Error("o arquivo no servidor excede 10 MB");
  const bool excel = profile.Source == "xlsx";
  return readProducts(
      [&](TableSink& sink) { return excel ? ReadExcel(*content, sink) : readCSVTable(*content, sink); },
      columns(profile.Mapping), badRows);
}

// Rows are mapped as they arrive, as the database import maps them.
util::Result<catalog::PackedProducts> loadDatabase(const util::Context& parent, const catalog::ImportProfile& profile,
                                                   const DatabaseSource& database, const BadRowHandling& badRows) {
  const util::Context ctx = parent.withTimeout(database.budget);
  auto query = [&](TableSink& sink) -> util::Status {
    auto read = QueryInto(ctx, profile.Database, MaxRows, sink, *database.engines, database.limits);
    if (!read) {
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
                                                                const BadRowHandling& badRows) {
  if (profile.Source == "csv" || profile.Source == "xlsx") return loadFile(profile, badRows);
  if (profile.Source == "database") return loadDatabase(parent, profile, database, badRows);
  return util::Error("origem de importacao invalida");
}

}  // namespace importdata
