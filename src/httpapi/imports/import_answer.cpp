/*
 * Turns the outcome of an import into its JSON answer and builds the writer that carries products
 * into the store. answerImport sorts the Result: a count becomes a 200, a failed write a logged
 * 500, and any other error a 400 that shows the error's own text. The 200 and the 400 both pass
 * their bad rows through listedBadRows, so the two lists have the same form.
 */
#include "httpapi/imports/import_answer.h"

#include "catalog/store.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/jsonio.h"
#include "util/log.h"

namespace httpapi {
namespace {

struct importedCount {
  int64_t imported = 0;
  int64_t skipped = 0;
  std::vector<badRowEntry> badRows;
  int64_t moreBadRows = 0;
};

// The error object with the bad rows beside it, its members in order of name as every error object's.
struct refusedSource {
  std::vector<badRowEntry> badRows;
  std::string error;
  int64_t moreBadRows = 0;
};

}  // namespace
}  // namespace httpapi

// Declared outside httpapi because a specialisation of json::Record must stand in a namespace that
// encloses json.
template <>
struct json::Record<httpapi::importedCount> {
  using R = httpapi::importedCount;
  // imported has no omitEmpty, so an import that wrote nothing still answers {"imported": 0}.
  static constexpr auto fields = std::make_tuple(
      json::field("imported", &R::imported), json::field("skipped", &R::skipped, json::omitEmpty),
      json::field("bad_rows", &R::badRows, json::omitEmpty),
      json::field("more_bad_rows", &R::moreBadRows, json::omitEmpty));
};

template <>
struct json::Record<httpapi::refusedSource> {
  using R = httpapi::refusedSource;
  static constexpr auto fields = std::make_tuple(json::field("bad_rows", &R::badRows, json::omitEmpty),
                                                 json::field("error", &R::error),
                                                 json::field("more_bad_rows", &R::moreBadRows, json::omitEmpty));
};

namespace httpapi {

std::vector<badRowEntry> listedBadRows(const importdata::BadRows& badRows) {
  std::vector<badRowEntry> listed;
  listed.reserve(badRows.listed.size());
  for (const auto& fault : badRows.listed) listed.push_back({static_cast<int64_t>(fault.row), fault.error.text()});
  return listed;
}

// The writer keeps a reference to the server's store and its own copy of source. It may outlive
// this call, as it does when a preview holds it, but not the server.
importdata::ProductWriter catalogWriter(Server& server, catalog::ChangeSource source) {
  return [&store = server.store, source = std::move(source)](const catalog::PackedProducts& products) {
    return store.Import(products, source);
  };
}

void writeSourceRefusal(http::Response& response, int status, const util::Error& error,
                        const importdata::BadRows& badRows) {
  writeJSON(response, status,
            refusedSource{listedBadRows(badRows), error.text(), static_cast<int64_t>(badRows.unlisted)});
}

void answerImport(http::Response& response, const util::Result<size_t>& imported, const importdata::BadRows& badRows) {
  if (!imported) {
    if (imported.error().is(importdata::ErrImportWrite)) {
      util::logf("import products: {}", imported.error().text());
      return writeError(response, 500, "nao foi possivel importar os produtos");
    }
    return writeSourceRefusal(response, 400, imported.error(), badRows);
  }
  answerImported(response, *imported, badRows);
}

void answerImported(http::Response& response, size_t imported, const importdata::BadRows& badRows) {
  // Filled by position: imported and skipped are both int64_t, so swapping them would compile and
  // report the wrong counts.
  writeJSON(response, 200,
            importedCount{static_cast<int64_t>(imported), static_cast<int64_t>(badRows.count()),
                          listedBadRows(badRows), static_cast<int64_t>(badRows.unlisted)});
}

}  // namespace httpapi
