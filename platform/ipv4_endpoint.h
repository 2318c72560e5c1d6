#pragma once
// An IPv4 address and port: where a UDP datagram or a TCP connection goes to
// or comes from.

#include <cstdint>
#include <string>

namespace platform {

struct Ipv4Endpoint {
  std::uint32_t address = 0;  // IPv4, host byte order
  std::uint16_t port = 0;
  friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// Resolves "host" (a dotted address or a name) to an IPv4 address.
bool resolveIpv4(const std::string& host, std::uint32_t& address);

// The endpoint as a person reads it: "192.0.2.8:9600".
std::string endpointText(const Ipv4Endpoint& endpoint);

}  // namespace platform
