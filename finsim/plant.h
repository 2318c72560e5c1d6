#pragma once
// A plant of simulated controllers: what each node is (model, model text,
// mode, status byte, CPU errors) and the faults it shows, set for every node or for one.
// Settings apply in their order, those for every node first, then those for
// the node itself, so "--mode run --mode program@1.8" makes 1.8 the one in
// program mode.
//
// The faults, each for what a supervisory host must diagnose:
//   other-node[=NET.NODE]  the answer comes from another node than the one
//                          asked (by default the next node: 254 is followed by 1)
//   other-port[=PORT]      a FINS/UDP answer goes to another port than the
//                          request came from (by default that port + 1)
//   silent                 nothing is answered and nothing carried out, as
//                          for a controller switched off
//   fatal-error[=WORD], non-fatal-error[=WORD]
//                          controller status read (06 01) reports the error
//                          data WORD (by default 0x0001)
//   end-code-flags         every answer's end code carries the errors' flags
//                          (00 80 fatal, 00 40 non-fatal), as a controller with
//                          CPU errors answers
//   tcp-node-in-use[=NODE] the FINS/TCP node address exchange is refused
//                          with error 0x21 (node in use), for a client asking
//                          for NODE or for every client; not for one node
//   dm-alone               the node knows DM alone: memory area read and write
//                          of area code 0x82 are served, every other area and
//                          command (05 01 and 06 01 too) is answered 04 02, as a
//                          gateway or an older unit answers
//   no-controller-data     controller data read (05 01) and controller status
//                          read (06 01) are never answered, memory reads are
//   own-node=NODE          a request to node 0 ("this node") is served by node
//                          NODE of its network and answered from NODE, as an
//                          Ethernet unit answers from its own node number

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "finsim/node_address.h"
#include "sim/controller_profile.h"

namespace finsim {

struct NodeFaults {
  bool otherNode = false;
  std::optional<NodeAddress> otherNodeAddress;  // none: the next node
  bool otherPort = false;
  std::optional<std::uint16_t> otherPortNumber;  // none: the request's port + 1
  bool silent = false;
  bool dmAlone = false;
  bool noControllerData = false;
  std::optional<std::uint8_t> ownNode;  // serves requests to node 0

  // The node an answer from `asked` claims to come from.
  NodeAddress answeringNode(NodeAddress asked) const noexcept;
  // The UDP port an answer to a request from `from` goes to.
  std::uint16_t answerPort(std::uint16_t from) const noexcept;
};

struct NodeProfile {
  sim::ControllerProfile controller;
  NodeFaults faults;
};

class Plant {
 public:
  using Change = std::function<void(NodeProfile&)>;

  // A setting for one node, or for every node when node is empty.
  void add(std::optional<NodeAddress> node, Change change);
  NodeProfile profileFor(NodeAddress node) const;
  bool empty() const noexcept { return changes_.empty(); }

 private:
  std::vector<std::pair<std::optional<NodeAddress>, Change>> changes_;
};

// The command-line words of the plant, each "VALUE[@NET.NODE]": a model
// ("cv", "cs", with ":TEXT" the model text controller data read reports, up to
// 20 characters), a mode ("program", "monitor", "run"), a status byte for
// controller status read (0 to 0xFF) or a fault (above). tcpNodeInUse
// receives tcp-node-in-use (0: every client). false with why.
bool addModelSetting(std::string_view text, Plant& plant, std::string& why);
bool addModeSetting(std::string_view text, Plant& plant, std::string& why);
bool addStatusSetting(std::string_view text, Plant& plant, std::string& why);
bool addFaultSetting(std::string_view text, Plant& plant, std::optional<std::uint32_t>& tcpNodeInUse,
                     std::string& why);

// The fault names with their value, and what each does, for --help.
struct FaultHelp {
  std::string_view usage;
  std::string_view what;
};
std::span<const FaultHelp> faultHelp() noexcept;

}  // namespace finsim
