#pragma once
// The dry run of every import: the source read and checked once, as the import would write it, what its
// products would change in the catalogue, and the products held until the owner confirms them (POST
// "/api/import/previews/<id>/confirm", which writes exactly those products) or cancels (DELETE
// "/api/import/previews/<id>").
#include <functional>
#include <string>
#include <utility>

#include "catalog/packed_products.h"
#include "http/message.h"
#include "httpapi/routes.h"
#include "httpapi/server.h"
#include "importdata/bad_rows.h"
#include "importdata/import_runner.h"
#include "util/result.h"

namespace httpapi {

// What the confirmation does besides writing the held products.
struct pendingWrite {
  pendingWrite(importdata::ProductWriter w, std::function<util::Status()> unchanged = {}, std::string profile = {})
      : write(std::move(w)), sourceUnchanged(std::move(unchanged)), profileID(std::move(profile)) {}

  importdata::ProductWriter write;
  // An error (for people) when the source no longer holds what the preview read; empty: not checked.
  std::function<util::Status()> sourceUnchanged;
  std::string profileID;  // the saved import the write creates or runs, for the answer
};

// Holds products and answers 200 {"preview": id, "changes": ..., and the bad rows left out}; a failed
// catalogue read is logged and answered 500.
void answerDryRun(Server& server, http::Response& response, catalog::PackedProducts products,
                  const importdata::BadRows& badRows, pendingWrite pending);

}  // namespace httpapi
