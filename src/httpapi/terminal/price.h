#pragma once
// The price lookup that terminals call.
#include <string>

#include "http/message.h"
#include "httpapi/server.h"

namespace httpapi {

inline constexpr size_t maxBarcodeBytes = 64;

// The Brazilian form of a price without the currency sign: 1234.5 -> "1.234,50".
std::string formatPrice(double price);

void price(Server& server, const http::Request& request, http::Response& response);

}  // namespace httpapi
