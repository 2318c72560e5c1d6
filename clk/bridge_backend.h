#pragma once
// The bridge back end: each message travels as a FINS frame to the endpoint
// its route names (a controller with an Ethernet unit, a gateway, finsim), in
// a UDP datagram or on a FINS/TCP connection. The stand-in starts no thread:
// connecting, the node address exchange, retransmission and reading all move
// on inside the calls, and no call waits past its receive's timeout.
//
// The carriers of the request book: the UDP socket the datagrams go out from
// (one for every UDP endpoint, replaced by a fresh one when an endpoint has
// no SID left on it; the one before is still read until the next is replaced)
// and each FINS/TCP connection (whose endpoint's round of SIDs goes on from
// one connection to the next).
//
// Destinations that leave their requests unanswered are demoted (clk/demotion.h):
// their sends fail at once, so that no caller waits on them.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clk/backend.h"
#include "clk/clk_config.h"
#include "clk/demotion.h"
#include "clk/request_book.h"
#include "clk/response_acceptance.h"
#include "clk/tcp_link.h"
#include "platform/udp_socket.h"

namespace clk {

class BridgeBackend final : public Backend {
 public:
  BridgeBackend(ClkConfig config, std::shared_ptr<Counters> counters, TimeSource& time);

  // Opens the socket the bridge sends its datagrams from; false with why.
  bool open(std::string& why);

  std::int32_t send(const Destination& to, std::span<const std::uint8_t> body, std::int32_t& error,
                    std::string& via) override;
  std::int32_t receive(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                       std::int32_t& error) override;
  const Drops& drops() const override { return book_.drops(); }

  // The rounds of SIDs the request book keeps, for the tests that hold the
  // bridge's memory to its endpoints, however many connections came and went.
  std::size_t sidRoundsKept() const noexcept { return book_.roundsKept(); }

 private:
  // An endpoint the bridge sends to, numbered by its place in links_.
  struct Link {
    Transport transport;
    platform::Ipv4Endpoint peer;
    std::unique_ptr<TcpLink> tcp;  // with Transport::tcp
  };
  // A UDP socket the bridge sends from, numbered as a carrier of every UDP endpoint.
  struct UdpCarrier {
    platform::UdpSocket socket;
    std::uint32_t number = 0;
    bool readable = false;
  };
  // A UDP request that is sent again while no answer comes.
  struct Resend {
    RequestKey key;
    std::vector<std::uint8_t> datagram;
    std::int32_t retriesLeft;
    Clock::time_point nextAt;
  };
  // A connection that failed, or a UDP endpoint where nothing listens, to be
  // told to the receives waiting on the requests over that carrier.
  struct Failure {
    std::uint32_t endpoint;
    std::uint32_t connection;  // the carrier
    std::int32_t error;
    bool carried;  // its requests went out (not so over a connection that was never made)
  };

  std::int32_t sendRequest(const Destination& to, std::uint32_t endpoint, std::span<const std::uint8_t> body,
                           std::int32_t& error);
  std::int32_t awaitAnswer(ClkMessageHeader& header, std::span<std::uint8_t> buffer, Clock::time_point deadline,
                           std::int32_t& error);

  std::optional<std::uint32_t> endpointFor(const Destination& to);
  std::uint32_t udpEndpointAt(const platform::Ipv4Endpoint& peer) const;
  std::string viaText(std::uint32_t endpoint) const;

  std::uint32_t carrierOf(std::uint32_t endpoint) const;
  std::optional<RequestKey> keyFor(const Destination& to, std::uint32_t endpoint, std::int32_t& error);
  bool freshUdpCarrier();
  std::unique_ptr<UdpCarrier> openUdpCarrier(std::string& why);
  UdpCarrier* udpCarrier(std::uint32_t number) const;
  void endFailedConnections(std::uint32_t endpoint);
  // Ends the requests over the carrier that failed, at most `most`; how many, which in ended.
  std::size_t endFailed(const Failure& f, std::size_t most, std::vector<RequestKey>& ended);
  // Requests given up unanswered count against their destinations.
  void missed(const std::vector<RequestKey>& requests);
  // Ended requests are sent no more.
  void endResends(const std::vector<RequestKey>& ended);
  // The health and counters the diagnostic channel shows, as this call leaves them.
  void refreshHealth();
  void countLinkEvents(std::uint32_t endpoint, TcpLink::Events& events);

  std::vector<std::uint8_t> requestFrame(const RequestKey& key, std::span<const std::uint8_t> body) const;
  bool transmit(const RequestKey& key, const std::vector<std::uint8_t>& frame, std::int32_t& error);
  std::uint64_t awaitRequest(const RequestKey& key, std::vector<std::uint8_t> frame);

  // Hands over the answer when frame is one (its length); nothing when it was dropped.
  std::optional<std::int32_t> take(std::span<const std::uint8_t> frame, Origin from,
                                   std::optional<std::uint64_t> readBefore, ClkMessageHeader& header,
                                   std::span<std::uint8_t> buffer, std::int32_t& error);
  std::optional<std::int32_t> takeTcpFrames(ClkMessageHeader& header, std::span<std::uint8_t> buffer,
                                            std::int32_t& error);
  // Reads the carrier's datagrams until one is an answer or none is left, the
  // first read waiting at most waitMs; received tells whether any came.
  std::optional<std::int32_t> takeDatagrams(UdpCarrier& carrier, int waitMs, bool& received, ClkMessageHeader& header,
                                            std::span<std::uint8_t> buffer, std::int32_t& error);
  // Reads a carrier that awaits nothing any more: all it brings is dropped and counted.
  void dropWhatCame(UdpCarrier& carrier);
  void nothingListens(const UdpCarrier& carrier, const platform::Ipv4Endpoint& peer);
  bool reportFailure(std::int32_t& error);
  std::int32_t giveUp(std::int32_t& error);

  void retransmitDue(Clock::time_point now);
  Clock::time_point nextRetransmission(Clock::time_point deadline) const;
  // Waits at most timeoutMs until a socket has something, and lets the
  // connections move on; false when nothing was ready.
  bool waitForTraffic(int timeoutMs);
  // When a receive has one socket to watch, the receive itself waits, with no
  // wait over the sockets first: the current UDP socket while no connection is
  // open, or the one settled connection while no endpoint is a UDP one.
  UdpCarrier* soleUdpCarrier() const;
  std::optional<std::uint32_t> soleTcpLink() const;
  // One read of that connection, waiting at most waitMs; false when nothing came.
  bool readSoleLink(std::uint32_t endpoint, int waitMs);
  // A connection is still being made or has bytes to send: it moves on only in a wait.
  bool connectionsMoving() const;
  void connectionFailed(std::uint32_t endpoint, std::int32_t why);

  ClkConfig config_;
  std::shared_ptr<Counters> counters_;
  TimeSource& time_;
  RequestBook book_;
  Demotions demotions_;
  std::unique_ptr<UdpCarrier> udp_;          // where new UDP requests go out from
  std::unique_ptr<UdpCarrier> previousUdp_;  // the one before, still read for late answers
  std::deque<std::pair<std::uint16_t, Clock::time_point>> closedPorts_;  // and until when they stay unused
  std::uint32_t nextUdpCarrier_ = 1;
  std::map<Endpoint, std::uint32_t> resolved_;  // configured endpoint -> its number
  std::vector<Link> links_;
  std::vector<Resend> resends_;
  std::deque<Failure> failures_;
};

}  // namespace clk
