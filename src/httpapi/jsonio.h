#pragma once
// The JSON side of every endpoint: answers, bounded request bodies, error objects and wrong methods.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/message.h"
#include "json/json.h"

namespace httpapi {

inline constexpr int64_t maxJSONBody = 1 << 20;
inline constexpr std::string_view invalidJSONMessage = "JSON invalido ou maior que 1 MB";

// The answer to every failed request: {"error": message}.
struct errorBody {
  std::string error;
};

// Sets the JSON content type and the status; the body is one JSON text and a line feed.
template <class T>
void writeJSON(http::Response& response, int status, const T& value) {
  response.setHeader("Content-Type", "application/json; charset=utf-8");
  response.status = status;
  response.body.clear();
  json::encodeTo(response.body, value);
  response.body.push_back('\n');
}

void writeError(http::Response& response, int status, std::string_view message);
void methodNotAllowed(http::Response& response, std::string_view allow);

namespace detail {
// The outcome of decoding a body, turned into the 400 answer when it failed.
bool acceptDecoded(http::Response& response, const util::Status& decoded, std::string_view message);
}  // namespace detail

// Decodes exactly one JSON value of at most maxBytes bytes, refusing members dest does not declare.
// On failure the 400 answer is written and false returned; the caller answers nothing more.
template <class T>
bool decodeJSONLimit(http::Response& response, const http::Request& request, T& dest, int64_t maxBytes,
                     std::string_view message) {
  uint64_t limit = maxBytes < 0 ? 0 : static_cast<uint64_t>(maxBytes);
  if (request.body.size() > limit) {
    writeError(response, 400, message);
    return false;
  }
  return detail::acceptDecoded(response, json::decode(request.body, dest), message);
}

template <class T>
bool decodeJSON(http::Response& response, const http::Request& request, T& dest) {
  return decodeJSONLimit(response, request, dest, maxJSONBody, invalidJSONMessage);
}

}  // namespace httpapi

template <>
struct json::Record<httpapi::errorBody> {
  static constexpr auto fields = std::make_tuple(json::field("error", &httpapi::errorBody::error));
};
