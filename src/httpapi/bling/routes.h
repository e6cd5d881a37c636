#pragma once
// The Bling connection: configuration, OAuth authorisation and its callback, and the import job.
#include "httpapi/routes.h"
#include "httpapi/server.h"

namespace httpapi {

void bindBlingRoutes(Server& server, RouteTable& routes);

}  // namespace httpapi
