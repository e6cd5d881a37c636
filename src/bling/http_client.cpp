#include "bling/http_client.h"

#include <fmt/format.h>

namespace bling {

HttpClient::HttpClient(std::chrono::milliseconds timeout) : client_("vantelora"), timeout_(timeout) {}

util::Result<HttpAnswer> HttpClient::send(const util::Context& ctx, const HttpRequest& request) {
  if (auto e = ctx.err(); !e) return e.error();
  const auto remaining = ctx.remaining();
  const bool contextFirst = remaining < timeout_;  // the context's deadline comes before the time-out
  const auto budget = contextFirst ? remaining : util::Context::Clock::duration(timeout_);
  auto outcome = client_.send(request, util::Context::Clock::now() + budget, ctx.stopToken());
  if (outcome.answer) return std::move(*outcome.answer);
  // The context's stop or deadline cut the request short: its own error, so callers tell them apart from
  // a failure of the network. The client may stop at the deadline a moment before the context sees it.
  if (auto e = ctx.err(); !e) return e.error();
  if (outcome.timedOut && contextFirst) return util::ErrDeadlineExceeded;
  return util::Error(fmt::format("{} {}: {}", request.method, request.url, outcome.failure));
}

}  // namespace bling
