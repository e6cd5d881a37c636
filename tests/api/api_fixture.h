#pragma once
// The API in process: a real store in a temporary folder, New, and the HTTP server on 127.0.0.1:0.
// The store's clock and the session clock are the real ones shifted by what the test sets.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/http_client.h"
#include "catalog/store.h"
#include "http/server.h"
#include "httpapi/auth/state.h"
#include "httpapi/server.h"
#include "util/log.h"
#include "util/random.h"
#include "util/time.h"

namespace api_test {

namespace fs = std::filesystem;

inline constexpr char jsonType[] = "application/json; charset=utf-8";

class ApiTest : public ::testing::Test {
public:
  ApiTest() : dir(fs::temp_directory_path() / ("vantelora-api-" + util::randomHex(8).value())) {
    fs::create_directories(dir);
    previousSink = util::setLogSink([this](std::string_view line) {
      std::lock_guard lock(logMu);
      logLines.emplace_back(line);
    });
  }
  ~ApiTest() override {
    stop();
    util::setLogSink(previousSink);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Opens the store and serves New(store, config). Guard off unless the test says otherwise.
  void start(httpapi::Config config = {}) {
    auto opened = catalog::Store::Open(dir / "tessalvine.db",
                                       [this] { return util::now().addSeconds(storeSkew.load()); });
    ASSERT_TRUE(opened) << opened.error().text();
    store = std::move(*opened);
    app = httpapi::New(*store, std::move(config));
    app.server->auth->sessionClock = [this] { return std::chrono::steady_clock::now() + sessionSkew.load(); };
    http::ServerOptions options;
    options.address = "127.0.0.1:0";
    app.applyTo(options);
    server = std::make_unique<http::Server>(std::move(options));
    auto listening = server->listen();
    ASSERT_TRUE(listening) << listening.error().text();
    server->serveInBackground([](const util::Error& e) { ADD_FAILURE() << "serve: " << e.text(); });
  }

  void stop() {
    if (server) (void)server->shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    server.reset();
    app = {};
    store.reset();
  }

  // A new process on the same database.
  void restart(httpapi::Config config = {}) {
    stop();
    start(std::move(config));
  }

  Reply get(const std::string& target, const HeaderList& headers = {}) { return call("GET", target, "", headers); }
  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const HeaderList& headers = {}) {
    return send(server->port(), method, target, body, headers);
  }

  std::vector<std::string> logs() {
    std::lock_guard lock(logMu);
    return logLines;
  }

  fs::path dir;
  std::atomic<int64_t> storeSkew{0};
  std::atomic<std::chrono::seconds> sessionSkew{std::chrono::seconds(0)};
  std::unique_ptr<catalog::Store> store;
  httpapi::App app;
  std::unique_ptr<http::Server> server;

private:
  util::LogSink previousSink;
  std::mutex logMu;
  std::vector<std::string> logLines;
};

inline boost::json::value parsed(const Reply& reply) { return boost::json::parse(reply.body); }

// The error object's message, or "<not an error object>". A refused import may list its bad rows beside
// the message.
inline std::string errorOf(const Reply& reply) {
  auto v = boost::json::parse(reply.body);
  if (!v.is_object() || !v.as_object().contains("error")) return "<not an error object>";
  for (const auto& member : v.as_object()) {
    if (member.key() != "error" && member.key() != "bad_rows" && member.key() != "more_bad_rows") {
      return "<not an error object>";
    }
  }
  return std::string(v.as_object().at("error").as_string());
}

// A request handed straight to an endpoint, for what a loopback client cannot send.
inline http::Request request(std::string method, std::string path, std::string body = "",
                             std::string remoteAddr = "127.0.0.1:5000") {
  http::Request r;
  r.method = std::move(method);
  r.target = path;
  r.rawPath = path;
  r.path = std::move(path);
  r.body = std::move(body);
  r.remoteAddr = std::move(remoteAddr);
  return r;
}

}  // namespace api_test
