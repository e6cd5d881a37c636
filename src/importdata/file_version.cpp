/*
 * Decides whether a replacement file can keep a saved column mapping, by comparing the headers at
 * the mapped positions and then validating the mapping against the new column count.
 */
#include "importdata/file_version.h"

#include <fmt/format.h>

#include "importdata/csv_products.h"
#include "util/text.h"

namespace importdata {

util::Status checkFileVersion(const Mapping& mapping, const std::optional<std::vector<std::string>>& oldHeaders,
                              const std::vector<std::string>& newHeaders) {
  for (int column : {mapping.Barcode, mapping.Name, mapping.Price, mapping.Unit}) {
    // Negative columns are unmapped. Without old headers, or past their end, there is no name to
    // compare, so only the final validation applies.
    if (column < 0 || !oldHeaders || static_cast<size_t>(column) >= oldHeaders->size()) continue;
    const std::string& wanted = (*oldHeaders)[static_cast<size_t>(column)];
    const bool kept = static_cast<size_t>(column) < newHeaders.size() &&
                      normalizeColumn(newHeaders[static_cast<size_t>(column)]) == normalizeColumn(wanted);
    // Columns count from 0 in the mapping but from 1 in the message.
    if (!kept) {
      return util::Error(fmt::format("o novo arquivo nao tem a coluna \"{}\" na posicao {}; envie um arquivo com as "
                                     "mesmas colunas ou salve uma nova importacao",
                                     util::trimSpace(wanted), column + 1));
    }
  }
  return validateImportMapping(mapping, newHeaders.size());
}

}  // namespace importdata
