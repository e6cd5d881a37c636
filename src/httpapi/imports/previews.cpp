// Dry runs of imports: the preview answer, and the confirmation that writes what a preview showed.
#include "httpapi/imports/dry_run.h"

#include <optional>

#include "catalog/store.h"
#include "httpapi/catalog_json.h"
#include "httpapi/imports/import_answer.h"
#include "httpapi/imports/import_json.h"
#include "httpapi/imports/routes.h"
#include "httpapi/imports/saved_imports.h"
#include "httpapi/jsonio.h"
#include "httpapi/routes.h"
#include "importdata/held_imports.h"
#include "util/log.h"

namespace httpapi {
namespace {

// Used both to bind the routes and to cut the id out of the path. The handlers dereference
// itemKey's result untested, so they rely on being reached through routes bound with this same
// prefix.
constexpr std::string_view previewsPrefix = "/api/import/previews/";
constexpr std::string_view previewGone = "previa nao encontrada ou expirada; faca a previa novamente";
constexpr std::string_view catalogueChanged = "o catalogo mudou desde a previa; confira as mudancas e confirme de novo";
constexpr std::string_view previewFailed = "nao foi possivel preparar a previa da importacao";

// preview is the id that the client sends back, either to confirm the import or to cancel it.
struct dryRunAnswer {
  std::string preview;
  catalog::ImportChanges changes;
  int64_t skipped = 0;
  std::vector<badRowEntry> badRows;
  int64_t moreBadRows = 0;
};

// 409 when the catalogue changed: the error object with the new preview beside it, members by name.
struct changedPreview {
  catalog::ImportChanges changes;
  std::string error;
  std::string preview;
};

// id comes from the held profileID, so a confirmed run of a stored profile answers with its id
// too.
struct confirmedImport {
  std::string id;  // a saved import created by the confirmation
  int64_t imported = 0;
  int64_t skipped = 0;
  std::vector<badRowEntry> badRows;
  int64_t moreBadRows = 0;
};

}  // namespace
}  // namespace httpapi

template <>
struct json::Record<httpapi::dryRunAnswer> {
  using R = httpapi::dryRunAnswer;
  static constexpr auto fields = std::make_tuple(
      json::field("preview", &R::preview), json::field("changes", &R::changes),
      json::field("skipped", &R::skipped, json::omitEmpty), json::field("bad_rows", &R::badRows, json::omitEmpty),
      json::field("more_bad_rows", &R::moreBadRows, json::omitEmpty));
};
template <>
struct json::Record<httpapi::changedPreview> {
  using R = httpapi::changedPreview;
  static constexpr auto fields = std::make_tuple(json::field("changes", &R::changes), json::field("error", &R::error),
                                                 json::field("preview", &R::preview));
};
template <>
struct json::Record<httpapi::confirmedImport> {
  using R = httpapi::confirmedImport;
  static constexpr auto fields = std::make_tuple(
      json::field("id", &R::id, json::omitEmpty), json::field("imported", &R::imported),
      json::field("skipped", &R::skipped, json::omitEmpty), json::field("bad_rows", &R::badRows, json::omitEmpty),
      json::field("more_bad_rows", &R::moreBadRows, json::omitEmpty));
};

namespace httpapi {
namespace {

// Holds import with the catalogue's state changes read; the new id, or the answer already written.
std::optional<std::string> holdPreview(Server& server, http::Response& response, importdata::HeldImport import,
                                       const catalog::ImportChanges& changes) {
  import.catalogueBefore = changes.Before;
  // catalogueBefore is set first because import is moved away here. It comes from the same changes
  // the owner is shown, so a confirmation compares against the state behind that answer.
  auto id = server.previews->hold(std::move(import));
  if (!id) {
    util::logf("hold import preview: {}", id.error().text());
    writeError(response, 500, previewFailed);
    return std::nullopt;
  }
  return *id;
}

// Checks the source, then the catalogue, and writes only when neither has moved since the preview.
// A changed source is answered 409 with an error alone, and a new preview must be asked for. A
// changed catalogue is answered 409 with a fresh preview that can be confirmed as it stands.
void confirmPreview(Server& server, const http::Request& request, http::Response& response) {
  auto held = server.previews->take(*itemKey(request, std::string(previewsPrefix)));
  if (!held) return writeError(response, 404, previewGone);
  // An empty function means there is nothing to check, as for a profile whose Source is
  // "database".
  if (held->sourceUnchanged) {
    if (auto same = held->sourceUnchanged(); !same) return writeError(response, 409, same.error().text());
  }
  // Read again, and written before any other product write: a product edited since the preview is shown
  // to the owner, not overwritten unseen.
  auto writes = server.store.HoldProductWrites();
  // writes is not named again, but it must stay in scope until writeProducts returns, or another
  // write could slip in between this comparison and the import.
  auto changes = server.store.PreviewImport(held->products);
  if (!changes) {
    util::logf("import preview: {}", changes.error().text());
    return writeError(response, 500, "nao foi possivel importar os produtos");
  }
  // If the preview was held at 7 and the store now reports 9, nothing is written and the same
  // products are held again at 9. Confirming the new id goes through if the store still reports 9.
  if (changes->Before != held->catalogueBefore) {
    // held is moved from here, so both paths below must return without touching it.
    auto id = holdPreview(server, response, std::move(*held), *changes);
    if (!id) return;
    return writeJSON(response, 409, changedPreview{std::move(*changes), std::string(catalogueChanged), *id});
  }
  // held->write was chosen when the preview was made: it may save a new profile with its products
  // or record a run of a stored one.
  auto written = importdata::writeProducts(held->products, held->write);
  if (!written) {
    // Tested before answerImport, which has no 404 and would answer this error as a 400 or a 500.
    // It arises when the profile was deleted after the preview.
    if (written.error().is(catalog::ErrNotFound)) return writeError(response, 404, profileNotFound);
    return answerImport(response, written);
  }
  // These are the rows left out when the preview was read; the confirmation does not parse the
  // source again.
  const importdata::BadRows& badRows = held->badRows;
  writeJSON(response, 200,
            confirmedImport{held->profileID, static_cast<int64_t>(*written), static_cast<int64_t>(badRows.count()),
                            listedBadRows(badRows), static_cast<int64_t>(badRows.unlisted)});
}

// DELETE: the owner cancelled; the products need not wait for their time to run out.
void importPreview(Server& server, const http::Request& request, http::Response& response) {
  if (!server.previews->drop(*itemKey(request, std::string(previewsPrefix)))) {
    return writeError(response, 404, previewGone);
  }
  response.status = 204;
}

}  // namespace

// Works out what the import would change, holds the products with their writer under a new id, and
// answers with both. Nothing is written to the catalogue here; confirmPreview does that later with
// the held writer.
void answerDryRun(Server& server, http::Response& response, catalog::PackedProducts products,
                  const importdata::BadRows& badRows, pendingWrite pending) {
  auto changes = server.store.PreviewImport(products);
  if (!changes) {
    util::logf("import preview: {}", changes.error().text());
    return writeError(response, 500, previewFailed);
  }
  // products may be moved now because PreviewImport has already read them. The 0 only fills the
  // place of catalogueBefore, which holdPreview overwrites.
  auto id = holdPreview(server, response,
                        importdata::HeldImport{std::move(products), badRows, std::move(pending.write),
                                               std::move(pending.sourceUnchanged), 0, std::move(pending.profileID)},
                        *changes);
  // holdPreview has already written the 500, so a second answer must not follow.
  if (!id) return;
  // changes is moved only at this point, after holdPreview has read its Before.
  writeJSON(response, 200,
            dryRunAnswer{*id, std::move(*changes), static_cast<int64_t>(badRows.count()), listedBadRows(badRows),
                         static_cast<int64_t>(badRows.unlisted)});
}

void bindPreviewRoutes(Server&, RouteTable& routes) {
  routes.guardedItemRoute(std::string(previewsPrefix), {{"DELETE", importPreview}});
  routes.guardedItemActionRoute(std::string(previewsPrefix), "confirm", {{"POST", confirmPreview}});
}

}  // namespace httpapi
