#pragma once
// Who started a write, as the import history tells it.
#include "catalog/change_source.h"
#include "http/message.h"

namespace httpapi {

// The panel or a program. Browsers send "Origin" with every request that writes, and the wrappers refuse
// one from another site (wrappers.h), so a request that carries it comes from the panel's page; scripts
// and programs send none. A label for people, not a check of anything.
catalog::StartedBy startedBy(const http::Request& request);

}  // namespace httpapi
