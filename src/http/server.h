#pragma once
// The HTTP/1.1 server: accepts on one listener, reads each request with the configured time-outs and
// limits, runs the handler on a pool of handler threads (so a slow handler never stalls the I/O threads)
// and shuts down gracefully. Implemented on Boost.Beast; nothing of Beast shows here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/message.h"
#include "util/result.h"

namespace http {

// What to do with a request whose body follows, decided from its head before any of the body is read.
struct Admission {
  // Set: answered at once with this; the body is not read and the connection closes.
  std::optional<Response> answer{};
  // Otherwise the most the route's handler takes. A longer body is cut one byte past it, so the handler
  // sees that it is too long and answers with its own message; the connection then closes. (The
  // server's maxBodyBytes still caps every body with 413.)
  size_t bodyLimit = 0;
  // The check already found the caller authorised for this route; passed on as Request::guardPassed.
  bool guardPassed = false;
};

// Judges a request by its head. It runs on the request's handler lane, so it may verify a password.
using Admit = std::function<Admission(const Request& head)>;

struct ServerOptions {
  std::string address{};  // "host:port"; port 0 picks a free port (tests)
  Handler handler{};
  std::chrono::seconds readHeaderTimeout{5};
  std::chrono::seconds readTimeout{15};
  std::chrono::seconds writeTimeout{15};
  std::chrono::seconds idleTimeout{60};
  size_t maxHeaderBytes = 1 << 20;
  // Bodies beyond this are refused with 413 before any handler runs; handlers apply their own
  // smaller limits and messages. The largest limit an endpoint needs is 20 MiB.
  size_t maxBodyBytes = 24u << 20;
  // Unset: every body up to maxBodyBytes is read.
  Admit admit{};
  // Body bytes held at once by all requests. A body larger than smallBodyBytes that would pass it is
  // refused with 503 at once; smaller ones are always read (they are bounded by the connections).
  size_t bodyBudgetBytes = 64u << 20;
  size_t smallBodyBytes = 64u << 10;
  unsigned ioThreads = 1;
  unsigned handlerThreads = 8;
  // Requests this picks run on a small pool of their own, so they never wait for a thread behind slow
  // requests of other kinds (uploads, imports), and few threads contend for what they share. Unset: one
  // pool serves all.
  std::function<bool(const Request&)> fastLane{};
  unsigned fastLaneThreads = 2;
  // Requests this picks (among those the fast lane does not) run on a pool of their own too: meant for
  // those that check a password, so its threads bound the checks running at once and guessing queues
  // behind itself, never in front of anyone else. Unset: they go with the others.
  std::function<bool(const Request&)> credentialLane{};
  unsigned credentialLaneThreads = 2;
};

class Server {
public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener. The error is the cause only; callers add their context.
  util::Status listen();
  // The bound port (useful after listening on port 0).
  uint16_t port() const;
  // Serves in background threads until shutdown. onError is called when serving ends unexpectedly.
  void serveInBackground(std::function<void(const util::Error&)> onError);
  // Stops accepting, closes every connection that is not running a handler or writing its answer (idle
  // ones and those still sending their request), and lets requests in progress finish. Fails when
  // connections are still busy at the deadline (they are then closed).
  util::Status shutdown(std::chrono::steady_clock::time_point deadline);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http
