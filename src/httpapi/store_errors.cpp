/*
 * Sorts a failed store operation into a quiet 404 or a logged 500.
 */
#include "httpapi/store_errors.h"

#include "catalog/store.h"
#include "httpapi/jsonio.h"
#include "util/log.h"

namespace httpapi {

void answerStoreError(http::Response& response, const util::Error& error, const StoreFailure& messages) {
  // Returns before the log call, so a missing row leaves no log line.
  if (!messages.notFound.empty() && error.is(catalog::ErrNotFound)) return writeError(response, 404, messages.notFound);
  util::logf("{}: {}", messages.logAs, error.text());
  writeError(response, 500, messages.failed);
}

}  // namespace httpapi
