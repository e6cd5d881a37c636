/*
 * Writes the JSON error answers, including the 400 that acceptDecoded gives for decodeJSONLimit
 * before returning false.
 */
#include "httpapi/jsonio.h"

namespace httpapi {

void writeError(http::Response& response, int status, std::string_view message) {
  writeJSON(response, status, errorBody{std::string(message)});
}

void methodNotAllowed(http::Response& response, std::string_view allow) {
  response.setHeader("Allow", allow);
  writeError(response, 405, "metodo nao permitido");
}

namespace detail {

bool acceptDecoded(http::Response& response, const util::Status& decoded, std::string_view message) {
  if (decoded) return true;
  // A body such as {} {} starts with a complete value, so it gets its own text instead of the
  // caller's message.
  if (decoded.error().is(json::ErrTrailingData)) {
    writeError(response, 400, "envie apenas um objeto JSON");
  } else {
    writeError(response, 400, message);
  }
  return false;
}

}  // namespace detail
}  // namespace httpapi
