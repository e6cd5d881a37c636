#include "httpapi/imports/import_answer.h"

#include "catalog/store.h"
#include "httpapi/jsonio.h"
#include "util/log.h"

namespace httpapi {
namespace {

struct importedCount {
  int64_t imported = 0;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::importedCount> {
  static constexpr auto fields = std::make_tuple(json::field("imported", &httpapi::importedCount::imported));
};

namespace httpapi {

importdata::ProductWriter catalogWriter(Server& server) {
  return [&store = server.store](const catalog::PackedProducts& products) { return store.Import(products); };
}

void answerImport(http::Response& response, const util::Result<size_t>& imported) {
  if (!imported) {
    if (imported.error().is(importdata::ErrImportWrite)) {
      util::logf("import products: {}", imported.error().text());
      return writeError(response, 500, "nao foi possivel importar os produtos");
    }
    return writeError(response, 400, imported.error().text());
  }
  writeJSON(response, 200, importedCount{static_cast<int64_t>(*imported)});
}

}  // namespace httpapi
