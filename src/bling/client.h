#pragma once
// The client of the Bling ERP REST API (version 3): the OAuth authorisation link, the token exchanges
// (authorisation code and refresh, HTTP Basic client authentication) and the paged product listing with
// one detail request per product when barcodes come from the GTIN fields. It knows nothing of the
// catalogue or of HTTP handlers. One Client serves one authorisation or one import run, used by one task
// at a time.
//
// Every wait (the 350 ms pacing, the back-off after 429 and 5xx answers) and every request honours the
// caller's Context: a stop ends it at once with the context's own error.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bling/config.h"
#include "bling/form.h"
#include "bling/http_client.h"
#include "json/json.h"
#include "util/context.h"
#include "util/result.h"
#include "util/time.h"

namespace bling {

inline constexpr std::string_view defaultAPIOrigin = "https://api.bling.com.br";
inline constexpr std::string_view defaultWebOrigin = "https://www.bling.com.br";
inline constexpr std::string_view authorizePath = "/Api/v3/oauth/authorize";
inline constexpr std::string_view tokenPath = "/Api/v3/oauth/token";
inline constexpr std::string_view basePath = "/Api/v3";

inline constexpr std::chrono::milliseconds requestSpacing{350};
inline constexpr int maxAttempts = 5;
inline constexpr size_t maxTokenAnswerBytes = 1 << 20;
inline constexpr size_t maxAPIAnswerBytes = 8 << 20;

// The authorisation page in the user's browser: webOrigin + authorizePath + "?client_id=..&response_type=
// code&state=..". No redirect URI and no scope: Bling uses the link registered for the application.
std::string AuthorizeURL(std::string_view webOrigin, std::string_view clientID, std::string_view state);

// The clocks and the wait of a Client. Tests replace them, so that the pacing and the back-off are
// checked without waiting for them.
struct Timing {
  using Duration = std::chrono::steady_clock::duration;
  std::function<std::chrono::steady_clock::time_point()> steadyNow = [] { return std::chrono::steady_clock::now(); };
  std::function<util::Time()> wallNow = [] { return util::now(); };
  std::function<util::Status(const util::Context&, Duration)> sleep = [](const util::Context& ctx, Duration d) {
    return ctx.sleepFor(d);
  };
};

struct Fetched {
  std::vector<Item> items;  // in Bling's order
  int skipped = 0;          // active products without a barcode or a name
};

class Client {
public:
  // apiOrigin: scheme and host of the API and of the token endpoint ("https://api.bling.com.br").
  Client(bling::Config config, std::string_view apiOrigin, std::chrono::milliseconds requestTimeout);

  bling::Config Config;  // the settings and tokens; updated in place when tokens are obtained
  // Persists the configuration after new tokens were obtained; may be empty.
  std::function<util::Status(const bling::Config&)> Save;
  HttpClient HTTP;
  std::string BaseURL;   // apiOrigin + "/Api/v3"
  std::string TokenURL;  // apiOrigin + "/Api/v3/oauth/token"
  Timing timing;

  // One token request with form (plus nothing else); on success the tokens are stored and saved.
  util::Status token(const util::Context& ctx, const Form& form);
  // Exchanges the stored refresh token for new tokens.
  util::Status refresh(const util::Context& ctx);
  // One paced, authorised, retried GET of BaseURL + path + "?" + the encoded query, decoded into dest
  // (members dest does not declare are ignored).
  template <class T>
  util::Status get(const util::Context& ctx, std::string_view path, const Form& query, T& dest) {
    auto body = getBody(ctx, path, query);
    if (!body) return body.error();
    return json::decode(*body, dest, json::DecodeOptions{.refuseUnknownMembers = false});
  }
  // The body of a 200 answer to that GET.
  util::Result<std::string> getBody(const util::Context& ctx, std::string_view path, const Form& query);

  // Every active product of the account. max: the most items accepted; progress (may be empty) hears
  // the number of active products handled so far.
  util::Result<Fetched> FetchProducts(const util::Context& ctx, int max, const std::function<void(int)>& progress);

private:
  util::Status pace(const util::Context& ctx);

  std::chrono::steady_clock::time_point last{};  // when the previous API request was sent
};

}  // namespace bling
