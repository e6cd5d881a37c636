#pragma once
// Shared by the Bling endpoints: the stored settings and the status answer.
#include <optional>
#include <string>

#include "bling/config.h"
#include "http/message.h"
#include "httpapi/server.h"
#include "util/result.h"

namespace httpapi {

inline constexpr char blingSettingKey[] = "bling.config";
inline constexpr int maxBlingProducts = 50000;

// The stored settings, secrets opened (a secret that does not open reads as empty; keyProblem, when
// given, receives the error when it was because the key is missing); the barcode source is "codigo" or
// "gtin".
bling::Config loadBling(Server& server, std::optional<util::Error>* keyProblem = nullptr);
// Writes the settings under "bling.config", the client secret and the tokens sealed.
util::Status saveBling(Server& server, const bling::Config& config);

// The callback link as the administrator's browser reaches this server.
std::string redirectURI(const http::Request& request);
// 200 (or status) with the status object: settings without secrets, and a copy of the job.
void writeBlingStatus(Server& server, const http::Request& request, http::Response& response, int status = 200);

}  // namespace httpapi
