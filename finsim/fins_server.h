#pragma once
// finsim's request handling, without a socket: one FINS/UDP datagram in, the
// response datagram (or nothing) out. The UDP loop of finsim, a TCP listener
// and a fuzzer all feed datagrams through handleDatagram.
//
// A well-formed request is a datagram of 12 to 2012 bytes whose first 10
// bytes are the FINS header with ICF bit 6 (response) clear, followed by the
// command text: at least the command code (MRC, SRC), then its parameters.
// The header's other fields are not judged. Every well-formed request is
// carried out and answered with exactly one response datagram (the header
// with source and destination swapped and the same SID, then MRC, SRC, the
// end code and any data) — also when its parameters are wrong, which the end
// code says — except when its ICF bit 0 (no response) is set: then it is
// carried out and nothing is answered, as a controller does. Nothing else is
// answered: datagrams shorter than 12 or longer than 2012 bytes and
// responses are dropped and change nothing, so good requests after them are
// served as before.
//
// Each destination network.node gets its own simulated controller on its
// first request, up to a cap; a request to a further destination is answered
// with end code 02 01 (destination node not in network), as a gateway answers
// for a node it cannot reach. Memory is allocated in pages on first write,
// so memory use stays below cap × the pages of one controller.
//
// The plant (finsim/plant.h) says what each controller is and which faults it
// shows: a silent node carries out and answers nothing, one answering from
// another node puts that node in the response's source, one that knows DM
// alone answers 04 02 to everything else, one without controller data leaves
// 05 01 and 06 01 unanswered, and a request to node 0 is served by the node
// the plant names as the unit's own; none by default. A
// destination beyond the cap has no controller and so no faults: the gateway's
// 02 01 comes from it.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fins/fins_commands.h"
#include "fins/fins_header.h"
#include "finsim/node_address.h"
#include "finsim/plant.h"
#include "sim/area_map.h"
#include "sim/clock_source.h"
#include "sim/controller.h"

namespace finsim {

// The FINS header and the command code.
inline constexpr std::size_t minRequestLength = fins::finsHeaderLength + fins::commandCodeLength;

enum class DatagramKind {
  request,           // answered
  silentRequest,     // ICF bit 0: carried out, not answered
  response,          // ICF bit 6: dropped
  tooShort,          // dropped
  tooLong,           // dropped
};
DatagramKind classifyDatagram(std::span<const std::uint8_t> datagram) noexcept;

struct FinsServerOptions {
  static constexpr std::size_t defaultMaxControllers = 32;
  std::size_t maxControllers = defaultMaxControllers;
  std::vector<std::pair<sim::MemoryId, std::uint32_t>> memorySizes;  // applied to every new controller
  sim::ClockSource clock = sim::localClock;
  Plant plant{};  // models, modes and faults per node; none: every node a cv controller without faults
};

class FinsServer {
 public:
  explicit FinsServer(FinsServerOptions options = {});

  std::optional<std::vector<std::uint8_t>> handleDatagram(std::span<const std::uint8_t> datagram);
  // The same into response, whose room is kept: once it and the server's own
  // have grown to a frame, a datagram allocates nothing. False when nothing is answered.
  bool handleDatagram(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& response);
  // The UDP port the answer to a request datagram from port `from` goes to.
  std::uint16_t answerPort(std::span<const std::uint8_t> datagram, std::uint16_t from) const;

  // The controller of a destination, made on first use; nullptr once the cap
  // of controllers is reached.
  sim::SimulatedController* controllerAt(NodeAddress node);
  const sim::SimulatedController* findController(NodeAddress node) const;
  void forEachController(const std::function<void(NodeAddress, const sim::SimulatedController&)>& visit) const;

  std::size_t controllerCount() const noexcept { return controllers_.size(); }
  std::size_t maxControllers() const noexcept { return options_.maxControllers; }
  std::size_t allocatedPages() const noexcept;

 private:
  struct Node {
    sim::SimulatedController controller;
    NodeFaults faults;
  };
  Node* nodeAt(NodeAddress node);
  // The node that serves a request to `asked`: for node 0 ("this node") the
  // unit's own node when the plant gives it one, else `asked` itself.
  NodeAddress servingNode(NodeAddress asked) const;

  FinsServerOptions options_;
  std::map<NodeAddress, Node> controllers_;
  std::vector<std::uint8_t> text_;  // the response text, before its header
};

}  // namespace finsim
