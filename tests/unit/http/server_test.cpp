/*
 * Starts a real server on a loopback port and talks to it through raw client connections, checking
 * keep-alive, limits, timeouts, thread lanes, admission, memory budgets and shutdown. The fixture
 * builds the server, lets a test adjust its options and collects errors reported in the
 * background, which must be none at the end. Where timing matters, a Gate parks a handler until
 * the test releases it, so most orderings are forced rather than slept for. Handlers often capture
 * locals of the test by reference, so they must be finished before the test body returns.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "failing_allocator.h"
#include "test_client.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using test::RawResponse;
using test::TestConnection;

std::string getRequest(std::string_view target, std::string_view extra = "") {
  // Lines passed in extra must end with their own CRLF; the last CRLF here closes the header
  // block.
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

// Lets a test hold a handler inside its call and know when it got there.
struct Gate {
  // Both futures are initialised from their promises, so the promises have to be declared first.
  std::promise<void> enteredPromise;
  std::shared_future<void> entered = enteredPromise.get_future().share();
  std::promise<void> releasePromise;
  std::shared_future<void> released = releasePromise.get_future().share();
  // A gate works once: setting the entered promise a second time would throw. A handler shared by
  // several requests therefore calls this for a single path.
  void pass() {
    enteredPromise.set_value();
    released.wait();
  }
};

void echo(const Request& request, Response& response) {
  response.body = request.method + " " + request.path + " ?" + request.rawQuery + " from " + request.remoteAddr +
                  " body=" + request.body;
}

class ServerTest : public ::testing::Test {
protected:
  void start(Handler handler, const std::function<void(ServerOptions&)>& tweak = {}) {
    ServerOptions options;
    // Port 0 lets the system pick a free port, so tests do not collide; port() gives the number
    // after listen().
    options.address = "127.0.0.1:0";
    options.handler = std::move(handler);
    // The tweak runs after the handler is stored, so it may replace the handler as well as the
    // limits.
    if (tweak) tweak(options);
    server = std::make_unique<Server>(std::move(options));
    // Listening comes before serving in the background, so a client can connect as soon as start
    // returns.
    ASSERT_TRUE(server->listen());
    server->serveInBackground([this](const util::Error& e) { unexpected.push_back(e.text()); });
  }
  uint16_t port() const { return server->port(); }

  void TearDown() override {
    // The server goes before the list is examined, because its error callback appends to that
    // list.
    server.reset();
    EXPECT_TRUE(unexpected.empty());
  }

  std::unique_ptr<Server> server;
  // Members are destroyed in reverse order, so this list would go before the server; TearDown has
  // already destroyed the server by then.
  std::vector<std::string> unexpected;
};

TEST_F(ServerTest, KeepsConnectionsAliveUntilAskedToClose) {
  start(echo);
  TestConnection c(port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(getRequest("/a%20b/?x=1+2")));
    auto r = c.read();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->status, 200);
    // The handler sees the decoded path but the raw query, and the address it reports includes the
    // client's port, which varies.
    EXPECT_TRUE(r->body.starts_with("GET /a b/ ?x=1+2 from 127.0.0.1:")) << r->body;
    EXPECT_EQ(r->header("content-length"), std::to_string(r->body.size()));
    EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r->header("date").empty());
    EXPECT_EQ(r->header("connection"), "");
  }
  ASSERT_TRUE(c.send(getRequest("/last", "Connection: close\r\n")));
  auto last = c.read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->header("connection"), "close");
  EXPECT_TRUE(c.closedByPeer());

  TestConnection old(port());
  // No Connection header is sent: closing is simply the default for HTTP/1.0.
  ASSERT_TRUE(old.send("GET /old HTTP/1.0\r\n\r\n"));
  auto r = old.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(old.closedByPeer());
}

TEST_F(ServerTest, HeadAnswersCarryTheGetHeadersWithoutBody) {
  start([](const Request& request, Response& response) {
    response.setHeader("Content-Type", "application/json");
    response.body = request.method == "HEAD" ? "{\"a\":1}" : "{\"a\":1}";
  });
  TestConnection c(port());
  // Both requests go out in one write, so a stray body after the HEAD answer would be read as the
  // start of the GET answer.
  ASSERT_TRUE(c.send("HEAD /x HTTP/1.1\r\nHost: t\r\n\r\n" + getRequest("/x")));
  // The reader is told that this is a HEAD answer; otherwise the announced length of 7 would make
  // it take bytes from the next response.
  auto head = c.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("content-length"), "7");
  EXPECT_EQ(head->header("content-type"), "application/json");
  // The GET's answer follows directly: the HEAD answer carried no body bytes.
  auto body = c.read();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 200);
  EXPECT_EQ(body->body, "{\"a\":1}");
}

TEST_F(ServerTest, RefusesBadRequestsClosesAndKeepsServing) {
  // The cases are sized to these limits: a header value of 2000 bytes against 1024, and bodies of
  // 17 bytes against 16. The chunked body reaches 16 with its first chunk, hex 10, and crosses
  // with the second.
  start(echo, [](ServerOptions& o) {
    o.maxHeaderBytes = 1024;
    o.maxBodyBytes = 16;
  });
  struct Case {
    std::string name;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"malformed", "NOT HTTP AT ALL\r\n\r\n", 400},
      {"no host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"header too large", getRequest("/", "X-Big: " + std::string(2000, 'a') + "\r\n"), 431},
      {"declared body too large", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'b'), 413},
      {"chunked body too large",
       "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + std::string(16, 'c') +
           "\r\n1\r\nd\r\n0\r\n\r\n",
       413},
  };
  for (const auto& c : cases) {
    // A connection per case is needed, since a refusal closes the one it was sent on.
    TestConnection connection(port());
    ASSERT_TRUE(connection.send(c.bytes)) << c.name;
    auto r = connection.read();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->header("connection"), "close") << c.name;
    EXPECT_TRUE(connection.closedByPeer()) << c.name;
  }
  // 16 bytes is exactly the limit and still accepted, which also shows that the refusals left the
  // server running.
  auto fine = test::roundTrip(port(), "POST /ok HTTP/1.1\r\nHost: t\r\nContent-Length: 16\r\n\r\n" + std::string(16, 'e'));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
  EXPECT_TRUE(fine->body.ends_with("body=" + std::string(16, 'e')));
}

TEST_F(ServerTest, AnswersExpectContinueBeforeTheBody) {
  start(echo);
  TestConnection c(port());
  // The body is held back on purpose: the interim answer has to come from the head alone, or both
  // sides would wait for each other.
  ASSERT_TRUE(c.send("PUT /up HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  auto interim = c.read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(c.send("hello"));
  auto r = c.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body.ends_with("body=hello"));
}

TEST_F(ServerTest, DropsSlowAndIdleClients) {
  start(echo, [](ServerOptions& o) {
    // With limits of one second, waiting up to three for the close leaves room for a slow machine
    // while keeping the test short.
    o.readHeaderTimeout = 1s;
    o.idleTimeout = 1s;
  });
  TestConnection slow(port());
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: t\r\n"));  // the header never ends
  EXPECT_TRUE(slow.closedByPeer(3s));

  TestConnection silent(port());  // never sends a byte
  EXPECT_TRUE(silent.closedByPeer(3s));

  // After a complete exchange the connection is idle rather than late with a header, so this one
  // covers the other timeout.
  TestConnection idle(port());
  ASSERT_TRUE(idle.send(getRequest("/")));
  ASSERT_TRUE(idle.read());
  EXPECT_TRUE(idle.closedByPeer(3s));
}

TEST_F(ServerTest, SlowHandlerDoesNotHoldOtherRequests) {
  Gate gate;
  start([&](const Request& request, Response& response) {
    if (request.path == "/slow") gate.pass();
    response.body = request.path;
  });
  TestConnection slow(port());
  ASSERT_TRUE(slow.send(getRequest("/slow")));
  // Waiting here makes sure the slow handler is really running before the fast requests are sent.
  gate.entered.wait();
  for (int i = 0; i < 5; ++i) {
    auto fast = test::roundTrip(port(), getRequest("/fast"));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->body, "/fast");
  }
  gate.releasePromise.set_value();
  // Reading the answer also proves that the handler has left the gate, which is a local of this
  // test.
  auto r = slow.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "/slow");
}

// Every general handler thread is busy, yet the fast lane answers; and its own busy thread does not hold
// the general pool either.
TEST_F(ServerTest, FastLaneHasThreadsOfItsOwn) {
  Gate general;
  Gate lane;
  start(
      [&](const Request& request, Response& response) {
        if (request.path == "/slow") general.pass();
        if (request.path == "/lane/slow") lane.pass();
        response.body = request.path;
      },
      [](ServerOptions& o) {
        // One thread per pool means that a single parked handler fills its pool completely, so a
        // request answered meanwhile must have used the other one.
        o.handlerThreads = 1;
        o.fastLaneThreads = 1;
        o.fastLane = [](const Request& request) { return request.path.starts_with("/lane/"); };
      });
  TestConnection slow(port());
  ASSERT_TRUE(slow.send(getRequest("/slow")));
  // The general thread is now parked, so /lane/quick can be answered by the fast lane alone.
  general.entered.wait();
  auto quick = test::roundTrip(port(), getRequest("/lane/quick"));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "/lane/quick");

  TestConnection laneSlow(port());
  ASSERT_TRUE(laneSlow.send(getRequest("/lane/slow")));
  lane.entered.wait();
  // The roles are swapped: the general thread is freed while the lane's stays parked, and /other
  // must get through.
  general.releasePromise.set_value();
  auto other = test::roundTrip(port(), getRequest("/other"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "/other");

  lane.releasePromise.set_value();
  // Both answers are awaited so that no handler still uses the gates when they go out of scope.
  for (auto* c : {&slow, &laneSlow}) EXPECT_TRUE(c->read());
}

// A password check that every credential thread is busy with holds neither the fast lane nor the others.
TEST_F(ServerTest, CredentialLaneKeepsChecksApart) {
  Gate check;
  start(
      [&](const Request& request, Response& response) {
        if (request.path == "/login") check.pass();
        response.body = request.path;
      },
      [](ServerOptions& o) {
        // With one thread in each of the three pools, the parked /login takes up the whole
        // credential lane and nothing else.
        o.handlerThreads = 1;
        o.fastLaneThreads = 1;
        o.credentialLaneThreads = 1;
        o.fastLane = [](const Request& request) { return request.path.starts_with("/lane/"); };
        o.credentialLane = [](const Request& request) { return request.path == "/login"; };
      });
  TestConnection guess(port());
  ASSERT_TRUE(guess.send(getRequest("/login")));
  check.entered.wait();
  // /lane/price goes to the fast lane and /panel, which neither predicate claims, to the general
  // pool.
  for (std::string path : {"/lane/price", "/panel"}) {
    auto r = test::roundTrip(port(), getRequest(path));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, path);
  }
  check.releasePromise.set_value();
  EXPECT_TRUE(guess.read());
}

TEST_F(ServerTest, DelayedAnswersHoldNoHandlerThread) {
  start(
      [](const Request& request, Response& response) {
        // The handler returns at once and leaves the waiting to the server. Sleeping in the
        // handler instead would keep its single thread for 400 ms per request.
        if (request.path == "/held") response.delay = std::chrono::milliseconds(400);
        response.body = request.path;
      },
      [](ServerOptions& o) { o.handlerThreads = 1; });
  std::vector<std::unique_ptr<TestConnection>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<TestConnection>(port()));
    ASSERT_TRUE(held.back()->send(getRequest("/held")));
  }
  // The one handler thread is free while the three answers wait, so this one comes first.
  auto fast = test::roundTrip(port(), getRequest("/fast"));
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->body, "/fast");
  // The wait of 1 ms is a peek: it is expected to end without an answer, as the 400 ms delay has
  // not run out.
  EXPECT_FALSE(held.back()->read(false, std::chrono::milliseconds(1))) << "held answers are still waiting";
  for (auto& c : held) {
    auto r = c->read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "/held");
  }
}

TEST_F(ServerTest, ServesManyClientsOnSeveralThreads) {
  start(echo, [](ServerOptions& o) {
    o.ioThreads = 2;
    o.handlerThreads = 3;
  });
  std::vector<std::future<int>> clients;
  for (int i = 0; i < 6; ++i) {
    // The async policy gives each client a thread of its own; a deferred call would not run until
    // get() and the clients would go one after another. Failures are counted and returned, so the
    // checks stay on the test's thread.
    clients.push_back(std::async(std::launch::async, [this, i] {
      TestConnection c(port());
      int ok = 0;
      for (int j = 0; j < 50; ++j) {
        std::string path = "/c" + std::to_string(i) + "/" + std::to_string(j);
        if (!c.send(getRequest(path))) break;
        auto r = c.read();
        // The space after the path matters: without it an answer for /c1/10 would pass as one for
        // /c1/1.
        if (r && r->body.starts_with("GET " + path + " ")) ++ok;
      }
      return ok;
    }));
  }
  for (auto& client : clients) EXPECT_EQ(client.get(), 50);
}

TEST_F(ServerTest, ShutdownLetsRequestsInProgressFinish) {
  Gate gate;
  start([&](const Request& request, Response& response) {
    if (request.path == "/slow") {
      // Just the entered half of the gate is used. The test thread will be blocked in shutdown, so
      // the handler ends by itself after 300 ms.
      gate.enteredPromise.set_value();
      std::this_thread::sleep_for(300ms);
    }
    response.body = "done " + request.path;
  });
  TestConnection idle(port());
  ASSERT_TRUE(idle.send(getRequest("/first")));
  ASSERT_TRUE(idle.read());

  TestConnection busy(port());
  ASSERT_TRUE(busy.send(getRequest("/slow")));
  gate.entered.wait();
  // Succeeds only if the idle connection is closed at once rather than waited for.
  EXPECT_TRUE(server->shutdown(std::chrono::steady_clock::now() + 5s));

  auto r = busy.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done /slow");
  // The client did not ask to close; the header appears because the server is shutting down.
  EXPECT_EQ(r->header("connection"), "close");
  EXPECT_TRUE(busy.closedByPeer());
  EXPECT_TRUE(idle.closedByPeer());
  // The listening socket is gone too, so the constructor fails to connect and throws.
  EXPECT_THROW(TestConnection{port()}, std::exception);
}

TEST_F(ServerTest, ShutdownFailsPastItsDeadlineAndClosesBusyConnections) {
  Gate gate;
  start([&](const Request&, Response& response) {
    gate.pass();
    response.body = "late";
  });
  TestConnection busy(port());
  ASSERT_TRUE(busy.send(getRequest("/stuck")));
  gate.entered.wait();
  // The handler is parked and cannot finish, so the 200 ms are certain to run out.
  auto stopped = server->shutdown(std::chrono::steady_clock::now() + 200ms);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "context deadline exceeded");
  EXPECT_TRUE(busy.closedByPeer());
  // The gate must open before the server is destroyed: the destructor waits for the handler, and
  // the handler waits for the gate.
  gate.releasePromise.set_value();
  server.reset();  // waits for the handler, which still uses the gate
}

TEST_F(ServerTest, HandlerFailuresAnswer500) {
  // An exception and a status outside the valid range, here 42, both end as a 500 to the client
  // instead of taking the server down.
  start([](const Request& request, Response& response) {
    if (request.path == "/throw") throw std::runtime_error("boom");
    response.status = 42;
  });
  for (std::string path : {"/throw", "/bad-status"}) {
    auto r = test::roundTrip(port(), getRequest(path));
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 500) << path;
  }
}

// The declared length is independent of what is sent, so a caller can announce a body and then
// hold some or all of it back.
std::string post(std::string_view target, size_t length, std::string_view extra = "") {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(length) +
         "\r\n" + std::string(extra) + "\r\n";
}

// The head decides: an answer at once, or the body's limit. Nothing of a refused body is waited for.
TEST_F(ServerTest, AdmissionJudgesTheHeadBeforeTheBody) {
  // Atomic because the admission function runs on a server thread while the test reads the count.
  std::atomic<int> admitted{0};
  start(echo, [&](ServerOptions& o) {
    o.admit = [&](const Request& head) {
      ++admitted;
      Admission admission;
      if (head.path == "/guarded") {
        // Filling in the answer settles the request: it is sent as it stands and the handler never
        // runs.
        admission.answer.emplace();
        admission.answer->plainText(401, "no");
      }
      admission.bodyLimit = 8;
      // The flag set here reaches the handler as request.guardPassed, so a check made on the head
      // need not be repeated.
      admission.guardPassed = head.path == "/passed";
      return admission;
    };
    // This replaces the plain echo given to start, so that the answer reveals whether the flag
    // arrived.
    o.handler = [](const Request& request, Response& response) {
      echo(request, response);
      if (request.guardPassed) response.body += " passed";
    };
  });
  struct Case {
    std::string name;
    std::string bytes;  // a head, and at most part of its body
    int status;
  };
  const std::vector<Case> cases = {
      {"guarded, 23.9 MiB announced", post("/guarded", 25060966) + "abc", 401},
      {"guarded, waiting to continue", post("/guarded", 5, "Expect: 100-continue\r\n"), 401},
  };
  for (const auto& c : cases) {
    TestConnection connection(port());
    ASSERT_TRUE(connection.send(c.bytes)) << c.name;
    auto r = connection.read();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(r->header("connection"), "close") << c.name;
    EXPECT_TRUE(connection.closedByPeer()) << c.name;
  }
  // Past the route's limit the handler sees one byte more than it takes, to answer with its own message.
  const std::vector<std::pair<std::string, std::string>> longer = {
      {"declared", post("/small", 20) + "123456789abcdefghijk"},
      {"chunked", "POST /small HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n12345\r\n"
                  "f\r\n6789abcdefghijk\r\n0\r\n\r\n"},
  };
  // With a limit of 8, both 20-byte bodies are cut to 9 bytes, "123456789". In the chunked one the
  // cut falls inside the second chunk, after 5 bytes from the first and 4 from the second.
  for (const auto& [name, bytes] : longer) {
    TestConnection connection(port());
    ASSERT_TRUE(connection.send(bytes)) << name;
    auto r = connection.read();
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 200) << name;
    EXPECT_TRUE(r->body.ends_with("body=123456789")) << name << ": " << r->body;
    // The answer is a normal 200, but the connection cannot be reused because part of the body was
    // not taken.
    EXPECT_EQ(r->header("connection"), "close") << name;
    EXPECT_TRUE(connection.closedByPeer()) << name;
  }
  // Exactly 8 bytes fit the limit, so the handler gets the whole body and roundTrip sees the
  // flag's suffix.
  auto passed = test::roundTrip(port(), post("/passed", 8) + "12345678");
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->status, 200);
  EXPECT_TRUE(passed->body.ends_with("body=12345678 passed")) << passed->body;
  // Requests without a body are left to the handler.
  admitted = 0;
  auto plain = test::roundTrip(port(), getRequest("/guarded"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  // The count was reset just before this request, so 0 proves that admission was not consulted,
  // and /guarded is answered 200 by the handler.
  EXPECT_EQ(admitted, 0);
}

TEST_F(ServerTest, BodiesPastTheBudgetAreRefusedUntilItFrees) {
  // The budget of 100 is shared by bodies in progress: the held 80 and another 30 make 110 and do
  // not fit, while 80 and 10 do.
  start(echo, [](ServerOptions& o) {
    o.bodyBudgetBytes = 100;
    o.smallBodyBytes = 10;
  });
  TestConnection holder(port());
  // Sending 4 of the 80 announced bytes keeps this request open, and its share of the budget with
  // it.
  ASSERT_TRUE(holder.send(post("/held", 80) + "part"));
  // The held body's share is taken once its head is read; until then a second body still fits.
  std::optional<RawResponse> refused;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Early rounds may still get a 200, so the request is repeated until the answer changes or ten
    // seconds pass.
    refused = test::roundTrip(port(), post("/second", 30) + std::string(30, 's'));
    if (!refused || refused->status != 200) break;
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("retry-after"), "1");
  auto small = test::roundTrip(port(), post("/small", 10) + std::string(10, 'x'));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);

  // These 76 bytes complete the 80. Once the answer has come the share is free again, and the same
  // 30-byte request succeeds.
  ASSERT_TRUE(holder.send(std::string(76, 'h')));
  auto held = holder.read();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->status, 200);
  auto second = test::roundTrip(port(), post("/second", 30) + std::string(30, 's'));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
}

TEST_F(ServerTest, RunningOutOfMemoryForABodyFailsOnlyThatRequest) {
  start(echo);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"declared", post("/big", 3u << 20) + std::string(1024, 'a')},
      {"chunked", "POST /big HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
                      std::string(2u << 20, 'b') + "\r\n0\r\n\r\n"},
  };
  for (const auto& [name, bytes] : cases) {
    // Set after the request strings were built, since those need large allocations themselves. The
    // declared body of 3 MiB and the chunk of hex 200000, which is 2 MiB, are both above this
    // threshold of 1 MiB.
    test::failAllocationsFrom = 1u << 20;
    TestConnection connection(port());
    connection.send(bytes);  // the server may close before it has read all of it
    auto r = connection.read();
    // Switched off before the assertion, because a failed ASSERT leaves the test and would keep
    // allocations failing for later tests.
    test::failAllocationsFrom = 0;
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->status, 503) << name;
    EXPECT_TRUE(connection.closedByPeer()) << name;
  }
  auto fine = test::roundTrip(port(), post("/after", 2) + "ok");
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->status, 200);
}

// Shutdown closes at once what has not finished sending its request, and waits only for the handler.
TEST_F(ServerTest, ShutdownClosesUnfinishedRequestsAndWaitsForRunningHandlers) {
  Gate gate;
  start(
      [&](const Request& request, Response& response) {
        if (request.path == "/slow") gate.pass();
        response.body = "done " + request.path;
      },
      [](ServerOptions& o) {
        // With timeouts of 60 seconds, a close seen within 10 must come from the shutdown and not
        // from a slow-client limit.
        o.readHeaderTimeout = 60s;
        o.readTimeout = 60s;
      });
  TestConnection busy(port());
  ASSERT_TRUE(busy.send(getRequest("/slow")));
  gate.entered.wait();
  std::vector<std::unique_ptr<TestConnection>> unfinished;
  // One request has a full head and 11 of its 1000 body bytes, the other stops in the middle of a
  // header line, so both stages of reading are covered.
  for (const std::string& bytes : {post("/trickle", 1000) + "a few bytes", std::string("GET /half HTTP/1.1\r\nHo")}) {
    unfinished.push_back(std::make_unique<TestConnection>(port()));
    ASSERT_TRUE(unfinished.back()->send(bytes));
  }
  // shutdown blocks until the handler ends, so it runs on a second thread while this one watches
  // the connections and later opens the gate.
  auto stopped = std::async(std::launch::async, [this] { return server->shutdown(std::chrono::steady_clock::now() + 30s); });
  for (auto& c : unfinished) EXPECT_TRUE(c->closedByPeer(10s));
  // A wait of zero only looks at the state: the unfinished connections are closed, yet shutdown
  // has not returned.
  EXPECT_EQ(stopped.wait_for(0s), std::future_status::timeout) << "the running handler is waited for";
  gate.releasePromise.set_value();
  EXPECT_TRUE(stopped.get());
  auto r = busy.read();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "done /slow");
}

TEST(ServerListen, ReportsAddressesItCannotUse) {
  Server first(ServerOptions{.address = "127.0.0.1:0"});
  ASSERT_TRUE(first.listen());
  // The first server still holds this port, so the second one has to fail when it binds.
  Server second(ServerOptions{.address = "127.0.0.1:" + std::to_string(first.port())});
  auto busy = second.listen();
  ASSERT_FALSE(busy);
  EXPECT_NE(busy.error().text().find("bind"), std::string::npos) << busy.error().text();

  // In order: no port at all, a service name instead of a number, a port above 65535, and a host
  // under .invalid, a domain reserved so that it never resolves.
  for (std::string address : {"127.0.0.1", "127.0.0.1:http", "127.0.0.1:70000", "no-such-host.invalid:80"}) {
    Server bad(ServerOptions{.address = address});
    EXPECT_FALSE(bad.listen()) << address;
  }
}

}  // namespace
}  // namespace http
