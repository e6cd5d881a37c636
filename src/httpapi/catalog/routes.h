#pragma once
// The catalogue for the panel: products, the dashboard, the history and the barcodes not found.
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindProductRoutes(Server& server, RouteTable& routes);
void bindDashboardRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
