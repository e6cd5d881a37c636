/*
 * Serves HTTP over TCP with Asio coroutines: I/O threads accept, read and write, while handlers
 * and admission checks run on separate thread pools. acceptLoop starts one session per connection,
 * and a session takes its requests one after another through header, admission, body, handler and
 * answer. Sessions share a budget for body bytes and a set of open connections guarded by mu. The
 * expected order of calls is listen, serveInBackground, shutdown; stopping waits for that set to
 * empty before it joins the pools and then the I/O threads.
 */
#include "http/server.h"

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "http/request_parser.h"
#include "http/response_head.h"
#include "util/hostport.h"
#include "util/log.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using namespace std::chrono_literals;

// Makes a failed operation return its error as the first tuple element instead of throwing, so the
// code after each await has to look at it.
constexpr auto awaitTuple = asio::as_tuple(asio::use_awaitable);
// The first read of each request; enough for a whole terminal request.
constexpr size_t firstReadBytes = 4096;
// A read buffer grown past this by a large request is given back before the connection waits again.
constexpr size_t keptBufferBytes = 64 * 1024;
// After refusing a request, unread bytes are drained this long so the client sees the answer, not a reset.
constexpr auto lingerTime = 500ms;
// Repeated accept failures wait 5, 10, 20 and so on up to 640 ms, then 1000 ms each time.
constexpr auto maxAcceptBackoff = 1000ms;

std::string formatEndpoint(const tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  // An IPv4 client on a dual-stack socket shows up as a mapped IPv6 address; it is turned back so
  // that handlers and logs see the plain IPv4 form.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.is_v6() ? fmt::format("[{}]:{}", address.to_string(), endpoint.port())
                          : fmt::format("{}:{}", address.to_string(), endpoint.port());
}

void answerWithStatus(Response& response, int status) {
  // Starting from a fresh Response drops headers and body a handler had set before it failed.
  response = Response{};
  response.plainText(status, fmt::format("{} {}", status, statusText(status)));
}

// Runs the handler; a handler that throws or sets an impossible status gets 500 and a closed connection.
void invokeHandler(const Handler& handler, const Request& request, Response& response) {
  try {
    handler(request, response);
    // A status below 200 is only interim in HTTP, so a client would go on waiting for the real
    // answer; above 999 it no longer has three digits.
    if (response.status >= 200 && response.status <= 999) return;
    util::logf("http: invalid status code {} serving {}", response.status, request.path);
  } catch (const std::exception& e) {
    util::logf("http: panic serving {}: {}", request.remoteAddr, e.what());
  } catch (...) {
    util::logf("http: panic serving {}", request.remoteAddr);
  }
  answerWithStatus(response, 500);
  // This field is not sent as it stands: asksToClose reads it in the session, which then ends the
  // connection, and writeResponseHead writes its own.
  response.setHeader("Connection", "close");
}

// The admission check; one that throws answers 500, like a handler.
Admission invokeAdmit(const Admit& admit, const Request& head) {
  try {
    return admit(head);
  } catch (const std::exception& e) {
    util::logf("http: panic admitting {}: {}", head.remoteAddr, e.what());
  } catch (...) {
    util::logf("http: panic admitting {}", head.remoteAddr);
  }
  // With answer filled in, the session replies from the head alone and does not read the body.
  Admission refused;
  refused.answer.emplace();
  answerWithStatus(*refused.answer, 500);
  return refused;
}

// Body bytes held by requests at once, across all connections.
class BodyBudget {
public:
  BodyBudget(size_t capacity, size_t small) : capacity_(capacity), small_(small) {}
  // Small bodies always pass; a larger one only while the total stays within the capacity.
  bool take(size_t bytes) {
    // Lock-free: when another thread changes the total first, the failed exchange reloads used and
    // the check is made again on the new value.
    size_t used = used_.load();
    do {
      // Testing bytes against the capacity first keeps the subtraction from wrapping. With
      // capacity 100, small 10 and 95 in use, a body of 20 is refused (95 > 80), while one of 8
      // passes and takes the total to 103, so small bodies can exceed the capacity.
      if (bytes > small_ && (bytes > capacity_ || used > capacity_ - bytes)) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes));
    return true;
  }
  void give(size_t bytes) { used_ -= bytes; }

private:
  const size_t capacity_;
  const size_t small_;
  std::atomic<size_t> used_{0};
};

// A share of the budget held for as long as one request's body lives.
class BodyHold {
public:
  BodyHold() = default;
  // A copy would give the same bytes back twice.
  BodyHold(const BodyHold&) = delete;
  BodyHold& operator=(const BodyHold&) = delete;
  ~BodyHold() {
    if (budget_ != nullptr) budget_->give(bytes_);
  }
  // Call it with success at most once per hold: another success would overwrite bytes_, and the
  // first share would not be given back. After a failure the destructor gives back nothing.
  bool take(BodyBudget& budget, size_t bytes) {
    if (!budget.take(bytes)) return false;
    budget_ = &budget;
    bytes_ = bytes;
    return true;
  }

private:
  BodyBudget* budget_ = nullptr;
  size_t bytes_ = 0;
};

// Ends the sending side first, so the client sees the answer is complete, then reads and discards
// until the client closes or time runs out. The deadline is set once, before the loop, so a client
// that keeps sending cannot extend it. The socket itself is closed by the session's Registration.
asio::awaitable<void> lingeringClose(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(lingerTime);
  for (;;) {
    buffer.clear();
    auto [error, n] = co_await stream.async_read_some(buffer.prepare(firstReadBytes), awaitTuple);
    if (error) break;
  }
}

// Reads a body the head was admitted with: 0 when it is whole, the status to refuse it with, or -1 when the
// connection just ends (time-out, reset, closed at shutdown).
asio::awaitable<int> readBody(beast::tcp_stream& stream, beast::flat_buffer& buffer, detail::RequestParser& parser,
                              const Request& request, size_t limit, bool cutPastLimit,
                              std::chrono::steady_clock::time_point deadline) {
  parser.admitBody(limit, cutPastLimit);
  // One absolute deadline covers both the interim answer and the whole body, however slowly the
  // bytes arrive.
  stream.expires_at(deadline);
  // Sent only after admission and budget have passed, so a client that waits for it does not
  // upload a body that is about to be refused.
  if (detail::expectsContinue(parser, request)) {
    static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [error, n] = co_await asio::async_write(stream, asio::buffer(goOn.data(), goOn.size()), awaitTuple);
    if (error) co_return -1;
  }
  auto [error, n] = co_await beast::http::async_read(stream, buffer, parser, awaitTuple);
  // A body cut at its limit counts as read even when the read reports an error; the session then
  // does not reuse the connection.
  if (!error || parser.cut()) co_return 0;
  int refusal = detail::statusForReadError(error);
  // Zero from statusForReadError means there is no status to answer with. It becomes -1 because
  // zero means success to the caller.
  co_return refusal == 0 ? -1 : refusal;
}

// Receives the outcome of each spawned coroutine; a null pointer means it ended normally. The
// exception has to stop here, since one leaving a completion handler would come out of ioc.run()
// and end the process.
void logEscaped(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    util::logf("http: connection ended by error: {}", e.what());
  } catch (...) {
    util::logf("http: connection ended by an unknown error");
  }
}

}  // namespace

// Shared by the connection set, the session and posted closes, so a close that runs after the
// session has ended still finds a live object.
struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
  beast::tcp_stream stream;
  // Its request is whole and its handler runs or its answer is being written: the one state that shutdown
  // waits for. Idle connections and those still sending a request are closed at once. Touched only on
  // the connection's executor.
  bool busy = false;
};

struct Server::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)), ioc(static_cast<int>(std::max(1u, options.ioThreads))) {}

  asio::awaitable<void> acceptLoop(std::function<void(const util::Error&)> onError);
  asio::awaitable<void> session(std::shared_ptr<Connection> connection);
  template <typename Job>
  asio::awaitable<void> onLane(const Request& request, Job job);
  asio::thread_pool& poolFor(const Request& request);
  asio::any_io_executor connectionExecutor();
  void closeConnections(bool busyToo);
  void finish();

  ServerOptions options;
  BodyBudget bodyBudget{options.bodyBudgetBytes, options.smallBodyBytes};
  // Declared before the strand, acceptor and work guard so that it is destroyed after them.
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> acceptStrand{asio::make_strand(ioc)};
  tcp::acceptor acceptor{ioc};
  std::optional<asio::thread_pool> handlerPool;
  std::optional<asio::thread_pool> fastLanePool;
  std::optional<asio::thread_pool> credentialPool;
  // Keeps ioc.run() from returning when no operation is pending, until finish lets go of it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> ioThreads;
  // Atomic because the thread that stops the server sets it while I/O threads read it.
  std::atomic<bool> shuttingDown{false};
  // serving and finished are plain flags used only by the calls that start and stop the server, so
  // those calls must not overlap.
  bool serving = false;
  bool finished = false;

  std::mutex mu;
  std::condition_variable connectionsDone;
  std::unordered_set<std::shared_ptr<Connection>> connections;  // guarded by mu
};

asio::any_io_executor Server::Impl::connectionExecutor() {
  // One I/O thread needs no strand: everything of a connection already runs on that thread.
  if (options.ioThreads > 1) return asio::make_strand(ioc);
  return ioc.get_executor();
}

asio::awaitable<void> Server::Impl::acceptLoop(std::function<void(const util::Error&)> onError) {
  auto backoff = 0ms;
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(connectionExecutor(), awaitTuple);
    // Checked before the error, so closing the acceptor for a shutdown is not reported through
    // onError. A socket accepted at this moment is closed as it goes out of scope.
    if (shuttingDown) co_return;
    // The acceptor was closed without a shutdown, so retrying cannot help: report it and stop
    // accepting.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor) {
      if (onError) onError(util::Error(fmt::format("accept tcp: {}", error.message())));
      co_return;
    }
    if (error) {
      // Running out of descriptors or memory passes; wait a little instead of spinning.
      backoff = std::min(backoff == 0ms ? 5ms : backoff * 2, maxAcceptBackoff);
      util::logf("http: Accept error: {}; retrying in {}ms", error.message(), backoff.count());
      asio::steady_timer timer(acceptStrand, backoff);
      co_await timer.async_wait(awaitTuple);
      continue;
    }
    backoff = 0ms;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(std::move(socket));
    {
      // Registered before the session is spawned, so the session's own removal cannot come before
      // the insertion.
      std::lock_guard lock(mu);
      connections.insert(connection);
    }
    asio::co_spawn(connection->stream.get_executor(), session(connection), logEscaped);
  }
}

// The fast lane is asked first and wins when both lanes would take a request. These predicates run
// on an I/O thread and hold up other connections there while they run.
asio::thread_pool& Server::Impl::poolFor(const Request& request) {
  if (fastLanePool && options.fastLane(request)) return *fastLanePool;
  if (credentialPool && options.credentialLane(request)) return *credentialPool;
  return *handlerPool;
}

template <typename Job>
asio::awaitable<void> Server::Impl::onLane(const Request& request, Job job) {
  // The job runs on the request's pool; the coroutine resumes on its own executor, so I/O threads never
  // wait. Pools are joined only after every connection has ended, so the resume always comes.
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, &request, &job](auto resume) {
        // job and request are captured by reference; both live in coroutine frames that stay
        // suspended until resume runs. A job must not throw, as that would skip the resume; the
        // two used here catch what a handler or check throws. The second post takes the coroutine
        // from the pool thread back to its connection's executor.
        asio::post(poolFor(request), [&job, resume = std::move(resume)]() mutable {
          job();
          auto executor = asio::get_associated_executor(resume);
          asio::post(executor, std::move(resume));
        });
      },
      asio::use_awaitable);
}

asio::awaitable<void> Server::Impl::session(std::shared_ptr<Connection> connection) {
  // Its destructor runs however the session ends, by co_return or exception: it closes the socket,
  // leaves the set and wakes whoever waits for the set to empty.
  struct Registration {
    Impl& impl;
    std::shared_ptr<Connection> connection;
    ~Registration() {
      error_code ignored;
      connection->stream.socket().close(ignored);
      std::lock_guard lock(impl.mu);
      impl.connections.erase(connection);
      impl.connectionsDone.notify_all();
    }
  } registration{*this, connection};

  auto& stream = connection->stream;
  beast::flat_buffer buffer;
  std::string head;
  error_code endpointError;
  // A client may already be gone; the error overload then yields an empty endpoint instead of
  // throwing.
  const std::string remote = formatEndpoint(stream.socket().remote_endpoint(endpointError));
  const detail::RequestLimits limits{options.maxHeaderBytes, options.maxBodyBytes};
  // The first request's header time runs from the accept; later ones from their first byte.
  auto start = std::chrono::steady_clock::now();

  for (bool first = true;; first = false) {
    // Also ends a connection that was registered after closeConnections had walked the set.
    if (shuttingDown) co_return;
    // Bytes left over from the last read belong to the next request. Waiting for more first could
    // stall on a client that has already sent everything.
    if (buffer.size() == 0) {
      if (!first) stream.expires_after(options.idleTimeout);
      else stream.expires_at(start + options.readHeaderTimeout);
      auto [error, n] = co_await stream.async_read_some(buffer.prepare(firstReadBytes), awaitTuple);
      if (error) co_return;
      buffer.commit(n);
    }
    if (!first) start = std::chrono::steady_clock::now();

    BodyHold hold;  // outlives the request, whose body it accounts for
    Request request;
    request.remoteAddr = remote;
    detail::RequestParser parser(request, limits);
    // An absolute time, so a header trickling in byte by byte does not gain more of it.
    stream.expires_at(start + options.readHeaderTimeout);
    auto [headerError, headerBytes] = co_await beast::http::async_read_header(stream, buffer, parser, awaitTuple);
    // From here on refusal is 0 to carry on or the status to refuse with. A read error that maps
    // to 0 means the connection just ended, and nothing is sent.
    int refusal = headerError ? detail::statusForReadError(headerError) : detail::checkHeader(parser, request);
    if (headerError && refusal == 0) co_return;

    Response response;
    bool fromHead = false;  // answered from the head alone; the body is never read
    // A request without a body is done after its header. It skips the admission check, so
    // guardPassed keeps its default and the request goes straight to the handler.
    if (refusal == 0 && !parser.is_done()) {
      size_t limit = options.maxBodyBytes;
      bool cutPastLimit = false;
      if (options.admit) {
        Admission admission;
        co_await onLane(request, [&] { admission = invokeAdmit(options.admit, request); });
        if (admission.answer) {
          response = std::move(*admission.answer);
          fromHead = true;
        } else {
          request.guardPassed = admission.guardPassed;
          // A route can only lower the limit. Past a lowered limit the body is cut and still
          // handled, while past the server's own cap the request is refused.
          if (admission.bodyLimit < limit) {
            limit = admission.bodyLimit;
            cutPastLimit = true;
          }
        }
      }
      if (!fromHead) {
        // What the body can hold: its declared length, or its whole limit (one byte past it when cut).
        size_t most = limit + (cutPastLimit ? 1 : 0);
        auto declared = parser.content_length();
        // With a route limit of 200, a declared 150 reserves 150, and a declared 5000 or an
        // undeclared length reserves 201. Without a route limit, a declared length over the cap
        // gets 413 before the budget is touched.
        if (declared && *declared < most) most = static_cast<size_t>(*declared);
        if (declared && !cutPastLimit && *declared > limit) {
          refusal = 413;
        } else if (!hold.take(bodyBudget, most)) {
          refusal = 503;
        } else {
          // The read timeout counts from the start of the request, so header and admission time
          // use it up too.
          refusal = co_await readBody(stream, buffer, parser, request, limit, cutPastLimit, start + options.readTimeout);
        }
        if (refusal < 0) co_return;
      }
    }

    bool keepAlive = false;
    if (refusal != 0) {
      answerWithStatus(response, refusal);
      if (refusal == 503) response.setHeader("Retry-After", "1");
    } else if (!fromHead) {
      connection->busy = true;
      co_await onLane(request, [&] { invokeHandler(options.handler, request, response); });
      // shuttingDown is read after the handler returns, so a shutdown begun meanwhile makes this
      // the last answer. After a cut, the unread rest of the body would be taken for the next
      // request.
      keepAlive = parser.keep_alive() && !asksToClose(response) && !shuttingDown && !parser.cut();
    }
    // The delay is a timer on the connection, so it occupies no pool thread, and the write timeout
    // starts only after it.
    if (response.delay.count() > 0) {
      asio::steady_timer pause(stream.get_executor(), response.delay);
      co_await pause.async_wait(awaitTuple);
    }
    ResponseFraming framing{.headRequest = request.method == "HEAD", .http10 = parser.version() < 11, .keepAlive = keepAlive};
    std::string_view body = writeResponseHead(response, framing, head);
    stream.expires_after(response.writeTimeout.value_or(options.writeTimeout));
    // Head and body go out in one gathered write without being joined in memory. Both head and
    // response must stay untouched until it completes.
    std::array<asio::const_buffer, 2> out{asio::buffer(head), asio::buffer(body.data(), body.size())};
    auto [writeError, written] = co_await asio::async_write(stream, out, awaitTuple);
    connection->busy = false;
    if (writeError) co_return;
    // In these cases part of the request may still be unread or on its way, so the input is
    // drained. Otherwise the request was read whole, and ending the sending side is enough.
    if (refusal != 0 || fromHead || parser.cut()) {
      co_await lingeringClose(stream, buffer);
      co_return;
    }
    if (!keepAlive) {
      error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    if (buffer.capacity() > keptBufferBytes) buffer.shrink_to_fit();
    if (head.capacity() > keptBufferBytes) head.shrink_to_fit();
  }
}

void Server::Impl::closeConnections(bool busyToo) {
  std::lock_guard lock(mu);
  for (const auto& connection : connections) {
    // Posted because busy and the stream belong to the connection's executor; mu protects only the
    // walk over the set. busy is read when the posted job runs, so a request that became whole in
    // the meantime is spared. Closing makes a pending read or write fail, which ends the session.
    asio::post(connection->stream.get_executor(), [connection, busyToo] {
      if (busyToo || !connection->busy) connection->stream.close();
    });
  }
}

// Waits without a time limit, so a handler that does not return holds it up. It joins the pools
// and I/O threads and therefore must not be called from one of them.
void Server::Impl::finish() {
  if (finished) return;
  finished = true;
  // Connections first: one still running may post to a pool, which must be there to run it.
  {
    std::unique_lock lock(mu);
    connectionsDone.wait(lock, [&] { return connections.empty(); });
  }
  handlerPool->join();
  if (fastLanePool) fastLanePool->join();
  if (credentialPool) credentialPool->join();
  work.reset();
  ioc.stop();
  for (auto& thread : ioThreads) thread.join();
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
  auto& s = *impl_;
  if (!s.serving || s.finished) return;
  // Set before the acceptor closes, so acceptLoop takes the aborted accept for a shutdown.
  s.shuttingDown = true;
  asio::post(s.acceptStrand, [&s] {
    error_code ignored;
    s.acceptor.close(ignored);
  });
  // Even busy connections lose their streams here, but finish still waits for handlers already
  // running to return.
  s.closeConnections(true);
  s.finish();
}

// Only binds and listens, so a bad address or a taken port comes back to the caller before any
// thread starts. An empty host, as in ":8080", means all interfaces.
util::Status Server::listen() {
  auto& s = *impl_;
  const std::string& address = s.options.address;
  auto fail = [&](std::string_view what) { return util::Error(fmt::format("listen tcp {}: {}", address, what)); };
  std::string_view host;
  std::string_view portText;
  if (!util::splitHostPort(address, host, portText)) return fail("missing port in address");
  unsigned port = 0;
  auto [end, parseError] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // The whole text has to be a number: "80x" leaves a rest and "70000" is too large, and both are
  // refused. Port 0 passes and lets the system choose; port() then tells which.
  if (portText.empty() || parseError != std::errc() || end != portText.data() + portText.size() || port > 65535) {
    return fail("unknown port");
  }

  error_code ec;
  tcp::endpoint endpoint;
  bool dualStack = host.empty();
  if (dualStack) {
    endpoint = tcp::endpoint(tcp::v6(), static_cast<uint16_t>(port));
  } else if (auto ip = asio::ip::make_address(host, ec); !ec) {
    endpoint = tcp::endpoint(ip, static_cast<uint16_t>(port));
  } else {
    tcp::resolver resolver(s.ioc);
    auto results = resolver.resolve(host, portText, tcp::resolver::passive, ec);
    if (ec || results.empty()) return fail(fmt::format("lookup {}: {}", host, ec ? ec.message() : "no address"));
    endpoint = results.begin()->endpoint();
    for (const auto& entry : results) {
      if (entry.endpoint().address().is_v4()) {  // like "localhost" listening on 127.0.0.1
        endpoint = entry.endpoint();
        break;
      }
    }
  }

  s.acceptor.open(endpoint.protocol(), ec);
  if (ec && dualStack) {  // no IPv6 on this machine: all IPv4 interfaces
    endpoint = tcp::endpoint(tcp::v4(), static_cast<uint16_t>(port));
    dualStack = false;
    s.acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return fail(fmt::format("socket: {}", ec.message()));
  // This option must be set before bind; it lets the IPv6 socket take IPv4 clients as well.
  if (dualStack) s.acceptor.set_option(asio::ip::v6_only(false), ec);
  s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  s.acceptor.bind(endpoint, ec);
  if (ec) {
    error_code ignored;
    s.acceptor.close(ignored);
    return fail(fmt::format("bind: {}", ec.message()));
  }
  s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code ignored;
    s.acceptor.close(ignored);
    return fail(fmt::format("listen: {}", ec.message()));
  }
  return {};
}

// Gives 0 while the acceptor is not open.
uint16_t Server::port() const {
  error_code ec;
  auto endpoint = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::serveInBackground(std::function<void(const util::Error&)> onError) {
  auto& s = *impl_;
  if (s.serving) return;
  s.serving = true;
  // The pools must exist before the I/O threads start, because a session may post to them with its
  // first request. A repeated call returns above and leaves them alone.
  s.handlerPool.emplace(std::max(1u, s.options.handlerThreads));
  if (s.options.fastLane) s.fastLanePool.emplace(std::max(1u, s.options.fastLaneThreads));
  if (s.options.credentialLane) s.credentialPool.emplace(std::max(1u, s.options.credentialLaneThreads));
  s.work.emplace(s.ioc.get_executor());
  // Only queued here; it begins once an I/O thread runs ioc, so onError is called on one of those
  // threads.
  asio::co_spawn(s.acceptStrand, s.acceptLoop(std::move(onError)), logEscaped);
  for (unsigned i = 0; i < std::max(1u, s.options.ioThreads); ++i) {
    s.ioThreads.emplace_back([&s] { s.ioc.run(); });
  }
}

// May be called again after a time-out: the acceptor is not closed twice, and the wait starts over
// with the new deadline. On a time-out the threads and pools stay up until a later shutdown or the
// destructor finishes them.
util::Status Server::shutdown(std::chrono::steady_clock::time_point deadline) {
  auto& s = *impl_;
  if (!s.serving) {
    error_code ignored;
    // Closed directly, as no I/O thread has been started that could be using the acceptor.
    s.acceptor.close(ignored);
    return {};
  }
  if (s.finished) return {};
  if (!s.shuttingDown.exchange(true)) {
    asio::post(s.acceptStrand, [&s] {
      error_code ignored;
      s.acceptor.close(ignored);
    });
  }
  s.closeConnections(false);
  {
    std::unique_lock lock(s.mu);
    if (!s.connectionsDone.wait_until(lock, deadline, [&] { return s.connections.empty(); })) {
      // closeConnections locks mu itself, so holding it here would deadlock.
      lock.unlock();
      s.closeConnections(true);
      return util::Error("context deadline exceeded");
    }
  }
  s.finish();
  return {};
}

}  // namespace http
