/*
 * Runs the UDP responder on real sockets and talks to it as a terminal would. Each test picks or
 * occupies a port, starts the responder with a listen address, and checks the reply, the log lines
 * and the returned stop handle. The handle is empty when nothing was started; otherwise it must be
 * called to end the responder. The fixture collects log lines in memory, so that a test can tell a
 * silent refusal from a reported one.
 */
#include "host/discovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/log.h"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// Binding to port 0 makes the system choose. The socket closes on return, which frees the port for
// the responder.
uint16_t freeUDPPort() {
  asio::io_context io;
  udp::socket probe(io, udp::endpoint(asio::ip::address_v4::any(), 0));
  return probe.local_endpoint().port();
}

// A terminal on the loopback network: sends datagrams and collects what comes back.
class Terminal {
public:
  explicit Terminal(uint16_t serverPort)
      : server_(asio::ip::address_v4::loopback(), serverPort), socket_(io_, udp::endpoint(udp::v4(), 0)) {}

  void send(std::string_view text) { socket_.send_to(asio::buffer(text.data(), text.size()), server_); }

  // The next datagram, or nothing within the wait.
  std::optional<std::string> receive(std::chrono::milliseconds wait = 2000ms) {
    std::array<char, 128> buffer{};
    udp::endpoint from;
    std::optional<std::string> got;
    // The handler writes to buffer, from and got, all locals of this call, so it must have run
    // before the method returns.
    socket_.async_receive_from(asio::buffer(buffer), from, [&](boost::system::error_code ec, size_t n) {
      if (!ec) got = std::string(buffer.data(), n);
    });
    // A context that has run out of work stays stopped until it is restarted; without this a
    // second receive would return at once.
    io_.restart();
    io_.run_for(wait);
    if (!got) {
      // After a time-out the read is still pending. Cancelling it and running the context once
      // more lets the handler finish while its locals are alive.
      socket_.cancel();
      io_.restart();
      io_.run();
    }
    return got;
  }

private:
  asio::io_context io_;
  udp::endpoint server_;
  udp::socket socket_;
};

class Discovery : public ::testing::Test {
protected:
  void SetUp() override {
    util::setLogSink([this](std::string_view line) { log_.emplace_back(line); });
  }
  // The sink captures this, so it is removed before the fixture is destroyed.
  void TearDown() override { util::setLogSink(nullptr); }

  std::vector<std::string> log_;
};

TEST_F(Discovery, AnswersOnlyTheExactRequestWithThePort) {
  uint16_t port = freeUDPPort();
  auto stop = host::startDiscoveryOnPort("0.0.0.0:9090", port);
  ASSERT_TRUE(stop);
  Terminal terminal(port);

  struct Case {
    std::string datagram;
    bool answered;
  };
  // Outer white space is dropped, letter case counts, and other text after the request spoils it.
  // The request is 10 characters, so with 54 spaces it fills the 64 bytes exactly and "ignored"
  // starts just past them.
  const Case cases[] = {
      {"VANTELORA?", true},
      {"VANTELORA?\n", true},
      {" \tVANTELORA? \r\n", true},
      // Only the first 64 bytes are looked at, so what follows them does not matter.
      {"VANTELORA?" + std::string(54, ' ') + "ignored", true},
      {"vantelora?", false},
      {"VANTELORA? please", false},
      {"VANTELORA", false},
      {"", false},
  };
  for (const auto& c : cases) {
    terminal.send(c.datagram);
    // A silent case uses up its whole wait, hence the shorter one.
    auto reply = terminal.receive(c.answered ? 2000ms : 200ms);
    if (c.answered) {
      EXPECT_EQ(reply, std::optional<std::string>("VANTELORA 1 9090")) << c.datagram;
    } else {
      EXPECT_FALSE(reply) << c.datagram;
    }
  }
  stop();
}

TEST_F(Discovery, StopEndsTheResponder) {
  uint16_t port = freeUDPPort();
  auto stop = host::startDiscoveryOnPort(":8080", port);
  ASSERT_TRUE(stop);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("descoberta automatica ativa em UDP " + std::to_string(port)), std::string::npos);
  Terminal terminal(port);
  terminal.send("VANTELORA?");
  EXPECT_EQ(terminal.receive(), std::optional<std::string>("VANTELORA 1 8080"));

  stop();  // returns only once the task has ended
  terminal.send("VANTELORA?");
  EXPECT_FALSE(terminal.receive(300ms));
  // The port is free again.
  asio::io_context io;
  // Opened without binding, so that bind can report a failure through ec instead of throwing.
  udp::socket again(io, udp::v4());
  boost::system::error_code ec;
  again.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST_F(Discovery, AddressWithoutPortStartsNothingSilently) {
  EXPECT_FALSE(host::startDiscoveryOnPort("0.0.0.0", freeUDPPort()));
  EXPECT_TRUE(log_.empty());
}

TEST_F(Discovery, TakenPortIsLoggedAndLeavesNoResponder) {
  asio::io_context io;
  // Holds the port for the whole test, so the responder's own bind must fail.
  udp::socket holder(io, udp::endpoint(asio::ip::address_v4::any(), 0));
  uint16_t port = holder.local_endpoint().port();

  EXPECT_FALSE(host::startDiscoveryOnPort("0.0.0.0:8080", port));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("descoberta automatica indisponivel (UDP " + std::to_string(port) + "): "),
            std::string::npos)
      << log_[0];
}

}  // namespace
