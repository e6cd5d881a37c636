#pragma once
// A fake Bling service for the tests, the benchmark and the panel's browser tests: our own HTTP server on
// loopback that speaks the part of the Bling API the client uses, over plain http.
//
//   POST /Api/v3/oauth/token       Basic client authentication; grant_type authorization_code (the code
//                                  is single use) or refresh_token (the refresh token rotates); tokens
//                                  "access-N" / "refresh-N"
//   GET  /Api/v3/oauth/authorize   the consent page: redirects at once to the redirect URI with the code
//                                  and the state (or shows the code when no redirect URI is set)
//   GET  /Api/v3/produtos          the listing, paged by "pagina" and "limite", inactive products included
//   GET  /Api/v3/produtos/{id}     the detail record with gtin, gtinEan and unidade
// API requests need "Authorization: Bearer <current access token>", else 401.
//
// Tests script it: answers queued for the next API or token requests take precedence over the account,
// and every request is recorded with its arrival time.
//
// Standalone (browser tests, benchmark), built as <build>/tests/support/fake_bling:
//   fake_bling --port 9911 --products 50 --inactive 5 --redirect-uri http://127.0.0.1:8080/api/bling/callback
// credentials --client-id (default "client-1") and --client-secret (default "secret-1"); --expires-in
// seconds of an access token (default 21600). It prints "fake_bling listening on http://127.0.0.1:PORT"
// and runs until SIGINT or SIGTERM. Point the server at it with TESSALVINE_BLING_API_URL and
// TESSALVINE_BLING_WEB_URL both set to that origin.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/server.h"
#include "util/result.h"

namespace fake_bling {

struct Product {
  int64_t id = 0;
  std::string codigo;
  std::string nome;
  double preco = 0;
  std::string situacao = "A";
  std::string unidade = "UN";  // in the listing
  std::string gtin;            // in the detail record
  std::string gtinEan;
  std::string detailUnidade = "UN";
};

// n active products with ids from firstId, codes "SKU-<id>" and GTINs "789" followed by the id in 10 digits.
std::vector<Product> activeProducts(int n, int64_t firstId = 1);

struct Answer {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};  // held back this long (a slow answer)
};

struct Seen {
  std::string method;
  std::string path;
  std::string query;  // still encoded
  std::string authorization;
  std::string accept;
  std::string contentType;
  std::string body;
  std::chrono::steady_clock::time_point at;
};

struct Options {
  std::string clientId = "client-1";
  std::string clientSecret = "secret-1";
  int64_t expiresIn = 21600;
  std::string redirectURI;  // where the consent page sends the browser
};

class FakeBling {
public:
  explicit FakeBling(Options options = {});
  ~FakeBling();
  FakeBling(const FakeBling&) = delete;
  FakeBling& operator=(const FakeBling&) = delete;

  // Listens on address ("127.0.0.1:0" picks a free port) and serves in the background.
  util::Status start(const std::string& address = "127.0.0.1:0");
  std::string origin() const;  // "http://127.0.0.1:PORT"

  void setProducts(std::vector<Product> products);
  // Answers for the next product requests (listing or detail), in order, before the account answers.
  void scriptAPI(std::vector<Answer> answers);
  // Answers for the next token requests, in order.
  void scriptToken(std::vector<Answer> answers);
  // A fresh authorisation code, good once.
  std::string issueCode();
  // Tokens as a completed authorisation would leave them, for tests that start connected.
  void setTokens(std::string access, std::string refresh);
  // The access token no longer opens the API (the next product request gets 401).
  void revokeAccessToken();

  std::vector<Seen> requests() const;
  std::vector<Seen> requestsTo(const std::string& pathPrefix) const;
  std::string accessToken() const;
  std::string refreshToken() const;

private:
  void handle(const http::Request& request, http::Response& response);
  void route(const http::Request& request, http::Response& response);
  void handleToken(const http::Request& request, http::Response& response);
  void handleAuthorize(const http::Request& request, http::Response& response);
  void handleProducts(const http::Request& request, http::Response& response);
  void issueTokens(http::Response& response);

  Options options_;
  std::unique_ptr<http::Server> server_;
  mutable std::mutex mu_;
  std::vector<Product> products_;
  std::deque<Answer> apiScript_;
  std::deque<Answer> tokenScript_;
  std::vector<Seen> seen_;
  std::vector<std::string> codes_;
  std::string access_;
  std::string refresh_;
  int issued_ = 0;
  bool closing_ = false;
  std::condition_variable released_;
};

}  // namespace fake_bling
