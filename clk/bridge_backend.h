#pragma once
// The bridge back end: each message travels as a FINS frame to the endpoint
// its route names (a controller with an Ethernet unit, a gateway, finsim).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clk/backend.h"
#include "clk/clk_config.h"
#include "clk/response_acceptance.h"
#include "platform/udp_socket.h"

namespace clk {

class BridgeBackend final : public Backend {
 public:
  BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters);

  // Opens the socket the bridge sends from; false with why.
  bool open(std::string& why);

  std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error) override;
  std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                       std::int32_t& error) override;

 private:
  // The number of the endpoint that serves the destination, resolving its
  // address on first use; nothing when no route covers it or it cannot be resolved.
  std::optional<std::uint32_t> endpointFor(const Destination& to);
  std::uint32_t endpointAt(const platform::UdpPeer& peer) const;
  void awaitRequest(const RequestKey& key);
  // What one received FINS frame is: handed over (its length) or dropped (nothing).
  std::optional<std::int32_t> take(std::span<const std::uint8_t> frame, std::uint32_t from, ClkMessageHeader& header,
                                   std::span<std::uint8_t> buffer, std::int32_t& error);

  ClkConfig config_;
  std::shared_ptr<Counters> counters_;
  platform::UdpSocket udp_;
  std::map<Endpoint, std::uint32_t> resolved_;  // configured endpoint -> its number
  std::vector<platform::UdpPeer> peers_;        // endpoint number -> address
  RequestBook book_;
  std::uint8_t nextSid_ = 0;
};

}  // namespace clk
