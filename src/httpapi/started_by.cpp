/*
 * Labels a write by the mere presence of the "Origin" header; its value is not looked at.
 */
#include "httpapi/started_by.h"

namespace httpapi {

catalog::StartedBy startedBy(const http::Request& request) {
  return request.headers.has("Origin") ? catalog::StartedBy::Panel : catalog::StartedBy::API;
}

}  // namespace httpapi
