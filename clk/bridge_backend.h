#pragma once
// The bridge back end: each message travels as a FINS frame to the endpoint
// its route names (a controller with an Ethernet unit, a gateway, finsim), in
// a UDP datagram or on a FINS/TCP connection. The stand-in starts no thread:
// connecting, the node address exchange, retransmission and reading all move
// on inside the calls, and no call waits past its receive's timeout.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clk/backend.h"
#include "clk/clk_config.h"
#include "clk/response_acceptance.h"
#include "clk/tcp_link.h"
#include "platform/udp_socket.h"

namespace clk {

class BridgeBackend final : public Backend {
 public:
  BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters);

  // Opens the socket the bridge sends its datagrams from; false with why.
  bool open(std::string& why);

  std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) override;
  std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                       std::int32_t& error) override;

 private:
  // An endpoint the bridge sends to, numbered by its place in links_.
  struct Link {
    Transport transport;
    platform::UdpPeer peer;
    std::unique_ptr<TcpLink> tcp;  // with Transport::tcp
  };
  // A UDP request that is sent again while no answer comes.
  struct Resend {
    std::uint32_t endpoint;
    std::vector<std::uint8_t> datagram;
    std::int32_t retriesLeft;
    Clock::time_point nextAt;
  };
  // A connection that failed, to be told to the receive waiting on it.
  struct Failure {
    std::uint32_t endpoint;
    std::int32_t error;
  };

  std::optional<std::uint32_t> endpointFor(const Destination& to);
  std::uint32_t udpEndpointAt(const platform::UdpPeer& peer) const;
  std::vector<std::uint8_t> requestFrame(const Destination& to, std::span<const std::uint8_t> body);
  bool transmit(std::uint32_t endpoint, const std::vector<std::uint8_t>& frame, std::int32_t& error);
  void awaitRequest(const RequestKey& key, std::vector<std::uint8_t> frame);
  void finishAwaited(std::size_t index);

  // Hands over the answer when frame is one (its length); nothing when it was dropped.
  std::optional<std::int32_t> take(std::span<const std::uint8_t> frame, std::uint32_t from, ClkMessageHeader& header,
                                   std::span<std::uint8_t> buffer, std::int32_t& error);
  std::optional<std::int32_t> takeTcpFrames(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                            std::int32_t& error);
  std::optional<std::int32_t> takeDatagram(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                           std::int32_t& error);
  bool reportFailure(std::int32_t& error);
  std::int32_t giveUp(std::int32_t& error);

  void retransmitDue(Clock::time_point now);
  Clock::time_point nextRetransmission(Clock::time_point deadline) const;
  // Waits until a socket has something or until `until`, and lets the connections move on.
  void waitForTraffic(Clock::time_point until);

  ClkConfig config_;
  std::shared_ptr<Counters> counters_;
  platform::UdpSocket udp_;
  bool udpReadable_ = false;
  std::map<Endpoint, std::uint32_t> resolved_;  // configured endpoint -> its number
  std::vector<Link> links_;
  RequestBook book_;
  std::map<std::uint8_t, Resend> resends_;  // by SID
  std::optional<Failure> failure_;
  std::uint8_t nextSid_ = 0;
};

}  // namespace clk
