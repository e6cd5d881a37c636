#pragma once
// Price lists brought in whole (uploaded files, the bulk import) and saved imports with their schedules.
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindFileImportRoutes(Server& server, RouteTable& routes);
void bindBulkImportRoutes(Server& server, RouteTable& routes);
void bindProfileRoutes(Server& server, RouteTable& routes);
void bindScheduleRoutes(Server& server, RouteTable& routes);
void bindDatabaseImportRoutes(Server& server, RouteTable& routes);
void bindPreviewRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
