#pragma once
// What changed in the catalogue: a product's price history, the products repriced since a day, and the
// import runs with their undo.
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindPriceHistoryRoutes(Server& server, RouteTable& routes);
void bindImportRunRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
