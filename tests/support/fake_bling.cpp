/*
 * Plays an OAuth-protected product API over local HTTP, so that a client can be tested without the
 * real service. Once start() has run, each request goes through handle(), which takes the lock,
 * and route(), which records it and picks the token, authorization or product handler. Queued
 * scripted answers come before the normal behaviour of the token and product handlers. Tests
 * change products, codes, tokens and scripts from their own thread, under the same mutex as the
 * handlers.
 */
#include "support/fake_bling.h"

#include <boost/json.hpp>
#include <fmt/format.h>

#include "util/text.h"

namespace fake_bling {
namespace {

constexpr std::string_view tokenPath = "/Api/v3/oauth/token";
constexpr std::string_view authorizePath = "/Api/v3/oauth/authorize";
constexpr std::string_view productsPath = "/Api/v3/produtos";

void answerJSON(http::Response& response, int status, const boost::json::value& value) {
  response.status = status;
  response.setHeader("Content-Type", "application/json");
  response.body = boost::json::serialize(value);
}

void answerError(http::Response& response, int status, std::string_view type) {
  answerJSON(response, status, {{"error", {{"type", type}, {"message", "fake"}}}});
}

// The body is sent as given, so a script can also deliver broken JSON. The delay is only noted
// here; handle() waits it out.
void answerScripted(http::Response& response, const Answer& answer) {
  response.status = answer.status;
  response.setHeader("Content-Type", "application/json");
  response.body = answer.body;
  response.delay = answer.delay;
}

// Missing, empty, non-numeric and out-of-range values all give the fallback. Negative numbers
// pass, so callers set their own bounds.
int64_t queryInt(const http::Request& request, std::string_view key, int64_t fallback) {
  auto v = request.queryValue(key);
  if (!v || v->empty()) return fallback;
  try {
    return std::stoll(*v);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// Everything follows from the id, so tests can work out what to expect: id 1001 gives SKU-1001,
// price 1.99 (1001 % 1000 + 0.99) and the 13-digit gtin 7890000001001.
std::vector<Product> activeProducts(int n, int64_t firstId) {
  std::vector<Product> out;
  out.reserve(static_cast<size_t>(n));
  for (int64_t id = firstId; id < firstId + n; ++id) {
    Product p;
    p.id = id;
    p.codigo = fmt::format("SKU-{}", id);
    p.nome = fmt::format("Produto {}", id);
    p.preco = static_cast<double>(id % 1000) + 0.99;
    p.gtin = fmt::format("789{:010d}", id);
    out.push_back(std::move(p));
  }
  return out;
}

FakeBling::FakeBling(Options options) : options_(std::move(options)) {}

// The order matters: waiting handlers are released first, or shutdown would spend its five seconds
// on a slow answer. The flag is set under the mutex that the waiters hold when they test it, so
// none can miss the wake-up. Without a start() there is no server to stop.
FakeBling::~FakeBling() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  released_.notify_all();
  if (server_) (void)server_->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
}

util::Status FakeBling::start(const std::string& address) {
  http::ServerOptions options;
  options.address = address;
  // The handler keeps a pointer to this object, which is why the destructor shuts the server down
  // before the members go away.
  options.handler = [this](const http::Request& request, http::Response& response) { handle(request, response); };
  options.handlerThreads = 4;
  server_ = std::make_unique<http::Server>(std::move(options));
  if (auto s = server_->listen(); !s) return s;
  server_->serveInBackground([](const util::Error&) {});
  return {};
}

// Needs a start() before it, since the port is asked of the server.
std::string FakeBling::origin() const { return fmt::format("http://127.0.0.1:{}", server_->port()); }

void FakeBling::setProducts(std::vector<Product> products) {
  std::lock_guard lock(mu_);
  products_ = std::move(products);
}

// Appends, so several calls queue up; each product request, list or detail, uses up one answer.
void FakeBling::scriptAPI(std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  apiScript_.insert(apiScript_.end(), answers.begin(), answers.end());
}

void FakeBling::scriptToken(std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  tokenScript_.insert(tokenScript_.end(), answers.begin(), answers.end());
}

// Takes the place of the user's approval: the code joins the list that handleAuthorize() fills and
// handleToken() spends from.
std::string FakeBling::issueCode() {
  std::lock_guard lock(mu_);
  codes_.push_back(fmt::format("code-{}", codes_.size() + 1));
  return codes_.back();
}

void FakeBling::setTokens(std::string access, std::string refresh) {
  std::lock_guard lock(mu_);
  access_ = std::move(access);
  refresh_ = std::move(refresh);
}

// The refresh token stays valid, so a client that gets a 401 can recover by refreshing.
void FakeBling::revokeAccessToken() {
  std::lock_guard lock(mu_);
  access_.clear();
}

std::vector<Seen> FakeBling::requests() const {
  // The copy is made under the lock, so a test can walk through it while requests still arrive.
  std::lock_guard lock(mu_);
  return seen_;
}

std::vector<Seen> FakeBling::requestsTo(const std::string& pathPrefix) const {
  std::lock_guard lock(mu_);
  std::vector<Seen> out;
  for (const Seen& s : seen_) {
    if (s.path.starts_with(pathPrefix)) out.push_back(s);
  }
  return out;
}

std::string FakeBling::accessToken() const {
  std::lock_guard lock(mu_);
  return access_;
}

std::string FakeBling::refreshToken() const {
  std::lock_guard lock(mu_);
  return refresh_;
}

void FakeBling::handle(const http::Request& request, http::Response& response) {
  // Held for all of route(), whose handlers touch shared state without locking; taking mu_ again
  // in one of them would deadlock.
  std::unique_lock lock(mu_);
  route(request, response);
  // A slow answer holds its handler thread; closing the fake lets it go, so no test waits it out.
  if (response.delay.count() > 0) {
    // Waiting gives up the mutex, so other requests are answered meanwhile. The delay is then
    // cleared, as it has already been served.
    released_.wait_for(lock, response.delay, [this] { return closing_; });
    response.delay = std::chrono::milliseconds(0);
  }
}

void FakeBling::route(const http::Request& request, http::Response& response) {
  // Recorded before any check, so refused and unknown requests are seen by the tests as well.
  seen_.push_back(Seen{request.method, request.path, request.rawQuery, std::string(request.header("Authorization")),
                       std::string(request.header("Accept")), std::string(request.header("Content-Type")),
                       request.body, std::chrono::steady_clock::now()});
  if (request.path == tokenPath) return handleToken(request, response);
  if (request.path == authorizePath) return handleAuthorize(request, response);
  // The added slash keeps a longer name that merely begins like the product path from matching.
  if (request.path == productsPath || request.path.starts_with(std::string(productsPath) + "/")) {
    return handleProducts(request, response);
  }
  answerError(response, 404, "RESOURCE_NOT_FOUND");
}

// Each grant replaces both tokens, so the previous pair stops working at once: after access-1 and
// refresh-1 come access-2 and refresh-2.
void FakeBling::issueTokens(http::Response& response) {
  ++issued_;
  access_ = fmt::format("access-{}", issued_);
  refresh_ = fmt::format("refresh-{}", issued_);
  answerJSON(response, 200,
             {{"access_token", access_}, {"expires_in", options_.expiresIn}, {"token_type", "Bearer"},
              {"scope", "98309"}, {"refresh_token", refresh_}});
}

void FakeBling::handleToken(const http::Request& request, http::Response& response) {
  // A scripted answer skips the credential check and leaves the stored tokens alone, even if its
  // body contains new ones.
  if (!tokenScript_.empty()) {
    answerScripted(response, tokenScript_.front());
    tokenScript_.pop_front();
    return;
  }
  std::string user;
  std::string password;
  if (request.method != "POST" || !request.basicAuth(user, password) || user != options_.clientId ||
      password != options_.clientSecret) {
    return answerError(response, 401, "invalid_client");
  }
  // A form body has the syntax of a query string, so an empty request is borrowed to parse it.
  http::Request form;
  form.rawQuery = request.body;
  const std::string grant = form.queryValue("grant_type").value_or("");
  if (grant == "authorization_code") {
    const std::string code = form.queryValue("code").value_or("");
    auto it = std::find(codes_.begin(), codes_.end(), code);
    if (code.empty() || it == codes_.end()) return answerError(response, 400, "invalid_grant");
    // A code works once; exchanging it again gives invalid_grant.
    codes_.erase(it);
    return issueTokens(response);
  }
  if (grant == "refresh_token") {
    const std::string token = form.queryValue("refresh_token").value_or("");
    // The test for empty keeps a blank token from matching while no refresh token has been set.
    if (token.empty() || token != refresh_) return answerError(response, 400, "invalid_grant");
    return issueTokens(response);
  }
  answerError(response, 400, "unsupported_grant_type");
}

void FakeBling::handleAuthorize(const http::Request& request, http::Response& response) {
  if (request.queryValue("client_id").value_or("") != options_.clientId ||
      request.queryValue("response_type").value_or("") != "code") {
    return response.plainText(400, "aplicativo desconhecido");
  }
  codes_.push_back(fmt::format("code-{}", codes_.size() + 1));
  const std::string state = request.queryValue("state").value_or("");
  // Without a redirect address the code and state are shown as text, for a test to read directly.
  if (options_.redirectURI.empty()) {
    return response.plainText(200, fmt::format("code={} state={}", codes_.back(), state));
  }
  response.status = 302;
  response.setHeader("Location", fmt::format("{}?code={}&state={}", options_.redirectURI, codes_.back(), state));
}

void FakeBling::handleProducts(const http::Request& request, http::Response& response) {
  if (!apiScript_.empty()) {
    answerScripted(response, apiScript_.front());
    apiScript_.pop_front();
    return;
  }
  // After revokeAccessToken() the stored token is empty, and without the first test a bare "Bearer
  // " header would match it.
  if (access_.empty() || request.header("Authorization") != "Bearer " + access_) {
    return answerError(response, 401, "invalid_token");
  }
  if (request.path == productsPath) {
    const int64_t page = std::max<int64_t>(1, queryInt(request, "pagina", 1));
    const int64_t limit = std::clamp<int64_t>(queryInt(request, "limite", 100), 1, 100);
    boost::json::array data;
    const auto count = static_cast<int64_t>(products_.size());
    // With 250 products and a limit of 100, page 3 covers indexes 200 to 249. Page 4 would start
    // at 300, so it answers 200 with an empty list.
    for (int64_t i = (page - 1) * limit; i < std::min(count, page * limit); ++i) {
      const Product& p = products_[static_cast<size_t>(i)];
      data.push_back({{"id", p.id}, {"nome", p.nome}, {"codigo", p.codigo}, {"preco", p.preco},
                      {"tipo", "P"}, {"situacao", p.situacao}, {"formato", "S"}, {"unidade", p.unidade},
                      {"gtin", p.gtin}});
    }
    return answerJSON(response, 200, {{"data", data}});
  }
  // Compared as text, so "007" does not find product 7, and neither does an id followed by more
  // path.
  const std::string id = request.path.substr(productsPath.size() + 1);
  for (const Product& p : products_) {
    if (std::to_string(p.id) == id) {
      // The detail takes its unit from detailUnidade and adds gtinEan, which the list lacks, so a
      // test can tell which answer a client used.
      return answerJSON(response, 200,
                        {{"data",
                          {{"id", p.id}, {"nome", p.nome}, {"codigo", p.codigo}, {"preco", p.preco},
                           {"situacao", p.situacao}, {"unidade", p.detailUnidade}, {"gtin", p.gtin},
                           {"gtinEan", p.gtinEan}}}});
    }
  }
  answerError(response, 404, "RESOURCE_NOT_FOUND");
}

}  // namespace fake_bling
