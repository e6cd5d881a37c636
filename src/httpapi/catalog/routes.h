#pragma once
// The catalogue for the panel: products, the dashboard, the history, the barcodes not found and the export.
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindProductRoutes(Server& server, RouteTable& routes);
void bindDashboardRoutes(Server& server, RouteTable& routes);
void bindExportRoutes(Server& server, RouteTable& routes);
void bindScaleSettingsRoutes(Server& server, RouteTable& routes);
void bindBackupRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
