#pragma once
// What terminals call: the health check, the price, their configuration, the registry and the firmware;
// and the panel's pages about them (terminals list, tutorial, firmware publishing).
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindHealthRoutes(Server& server, RouteTable& routes);
void bindPriceRoutes(Server& server, RouteTable& routes);
void bindReaderConfigRoutes(Server& server, RouteTable& routes);
void bindTerminalRoutes(Server& server, RouteTable& routes);
void bindTutorialRoutes(Server& server, RouteTable& routes);
void bindFirmwareRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
