#pragma once
// The UDP responder with which terminals on the store network find the server without a configured
// address: "VANTELORA?" is answered with "VANTELORA 1 " and the HTTP port.
#include <cstdint>
#include <functional>
#include <string>

namespace host {

inline constexpr uint16_t discoveryPort = 41234;

// Answers on discoveryPort for the HTTP listen address ("0.0.0.0:8080"). Returns the function that stops
// the responder, or an empty function when there is none: the address has no port (silently) or the UDP
// socket cannot be opened (logged; the server runs on without discovery).
std::function<void()> startDiscovery(const std::string& httpAddress);

// The same on another UDP port (tests use a free one).
std::function<void()> startDiscoveryOnPort(const std::string& httpAddress, uint16_t udpPort);

}  // namespace host
