#include "host/discovery.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <memory>
#include <string_view>
#include <thread>

#include "util/hostport.h"
#include "util/log.h"
#include "util/text.h"

namespace host {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view discoveryRequest = "VANTELORA?";
constexpr std::string_view replyPrefix = "VANTELORA 1 ";

// One responder: a socket read by one task until the socket is closed.
class Responder {
public:
  explicit Responder(std::string_view httpPort) : reply_(std::string(replyPrefix) + std::string(httpPort)), socket_(io_) {}

  ~Responder() { stop(); }

  boost::system::error_code open(uint16_t udpPort) {
    boost::system::error_code ec;
    socket_.open(udp::v4(), ec);
    if (!ec) socket_.bind(udp::endpoint(asio::ip::address_v4::any(), udpPort), ec);
    return ec;
  }

  void start() {
    receive();
    task_ = std::thread([this] { io_.run(); });
  }

  // Closing the socket fails the pending receive, which ends the task.
  void stop() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      socket_.close(ignored);
    });
    if (task_.joinable()) task_.join();
  }

private:
  void receive() {
    socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](boost::system::error_code ec, size_t n) {
      if (ec) return;  // closed, or a receive failure: either way the responder ends
      if (util::trimSpace(std::string_view(buffer_.data(), n)) == discoveryRequest) {
        boost::system::error_code ignored;
        socket_.send_to(asio::buffer(reply_), sender_, 0, ignored);
      }
      receive();
    });
  }

  const std::string reply_;
  asio::io_context io_;
  udp::socket socket_;
  std::array<char, 64> buffer_{};  // longer datagrams are looked at only in their first 64 bytes
  udp::endpoint sender_;
  std::thread task_;
};

}  // namespace

std::function<void()> startDiscoveryOnPort(const std::string& httpAddress, uint16_t udpPort) {
  std::string_view host, port;
  if (!util::splitHostPort(httpAddress, host, port)) return {};
  auto responder = std::make_shared<Responder>(port);
  if (auto ec = responder->open(udpPort)) {
    util::logf("descoberta automatica indisponivel (UDP {}): {}", udpPort, ec.message());
    return {};
  }
  responder->start();
  util::logf("descoberta automatica ativa em UDP {}", udpPort);
  return [responder] { responder->stop(); };
}

std::function<void()> startDiscovery(const std::string& httpAddress) {
  return startDiscoveryOnPort(httpAddress, discoveryPort);
}

}  // namespace host
