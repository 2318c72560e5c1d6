#include "finsim/fins_server.h"

#include "fins/fins_commands.h"
#include "fins/fins_end_codes.h"
#include "fins/fins_header.h"
#include "wire/bytes.h"

namespace finsim {
namespace {

// An answer of the command code and an error end code alone: a gateway's for
// a destination it cannot reach, or a refusal of what a unit does not know.
void refusal(std::span<const std::uint8_t> text, std::uint16_t endCode, std::vector<std::uint8_t>& response) {
  response.assign(text.begin(), text.begin() + fins::commandCodeLength);
  response.resize(fins::responseHeadLength);
  wire::storeBE16(&response[fins::endCodeOffset], endCode);
}

// What a unit that knows DM alone serves: memory area read and write of the DM area code.
bool servedByDmAlone(std::span<const std::uint8_t> text) {
  if (text.size() <= fins::areaCodeOffset) return false;
  const fins::CommandCode code{text[0], text[1]};
  return (code == fins::command::memoryAreaRead || code == fins::command::memoryAreaWrite) &&
         text[fins::areaCodeOffset] == fins::areacode::dm;
}

bool asksControllerData(std::span<const std::uint8_t> text) {
  const fins::CommandCode code{text[0], text[1]};
  return code == fins::command::controllerDataRead || code == fins::command::controllerStatusRead;
}

}  // namespace

DatagramKind classifyDatagram(std::span<const std::uint8_t> datagram) noexcept {
  if (datagram.size() < minRequestLength) return DatagramKind::tooShort;
  if (datagram.size() > fins::maxFrameLength) return DatagramKind::tooLong;
  const std::uint8_t icf = datagram[0];
  if ((icf & fins::icfResponseBit) != 0) return DatagramKind::response;
  return (icf & fins::icfNoResponseBit) != 0 ? DatagramKind::silentRequest : DatagramKind::request;
}

FinsServer::FinsServer(FinsServerOptions options) : options_(std::move(options)) {
  text_.reserve(fins::maxFrameLength);
}

std::optional<std::vector<std::uint8_t>> FinsServer::handleDatagram(std::span<const std::uint8_t> datagram) {
  std::vector<std::uint8_t> response;
  if (!handleDatagram(datagram, response)) return std::nullopt;
  return response;
}

bool FinsServer::handleDatagram(std::span<const std::uint8_t> datagram, std::vector<std::uint8_t>& response) {
  const DatagramKind kind = classifyDatagram(datagram);
  if (kind != DatagramKind::request && kind != DatagramKind::silentRequest) return false;
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(datagram, text);
  if (!header) return false;  // cannot happen after classifyDatagram; kept for the reader
  const NodeAddress asked = servingNode(NodeAddress{header->dna, header->da1});
  Node* node = nodeAt(asked);
  if (node != nullptr && node->faults.silent) return false;
  if (node != nullptr && node->faults.noControllerData && asksControllerData(text)) return false;
  if (node == nullptr) refusal(text, fins::endcode::destinationNotInNetwork, text_);
  else if (node->faults.dmAlone && !servedByDmAlone(text)) refusal(text, fins::endcode::notSupportedByModel, text_);
  else node->controller.handle(text, text_);
  if (kind == DatagramKind::silentRequest) return false;
  fins::FinsHeader answer = fins::responseHeaderFor(*header);
  if (node != nullptr) {
    const NodeAddress from = node->faults.answeringNode(asked);
    answer.sna = from.network;
    answer.sa1 = from.node;
  }
  fins::encodeFinsFrame(answer, text_, response);
  return true;
}

std::uint16_t FinsServer::answerPort(std::span<const std::uint8_t> datagram, std::uint16_t from) const {
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsFrame(datagram, text);
  if (!header) return from;
  const auto it = controllers_.find(servingNode(NodeAddress{header->dna, header->da1}));
  return it == controllers_.end() ? from : it->second.faults.answerPort(from);
}

NodeAddress FinsServer::servingNode(NodeAddress asked) const {
  if (asked.node != fins::thisNode) return asked;
  const auto own = options_.plant.profileFor(asked).faults.ownNode;
  return own ? NodeAddress{asked.network, *own} : asked;
}

FinsServer::Node* FinsServer::nodeAt(NodeAddress node) {
  auto it = controllers_.find(node);
  if (it != controllers_.end()) return &it->second;
  if (controllers_.size() >= options_.maxControllers) return nullptr;
  const NodeProfile profile = options_.plant.profileFor(node);
  it = controllers_.emplace(node, Node{sim::SimulatedController(profile.controller), profile.faults}).first;
  sim::SimulatedController& controller = it->second.controller;
  for (const auto& [memory, size] : options_.memorySizes) controller.memory().setSize(memory, size);
  controller.setClock(options_.clock);
  return &it->second;
}

sim::SimulatedController* FinsServer::controllerAt(NodeAddress node) {
  Node* found = nodeAt(node);
  return found != nullptr ? &found->controller : nullptr;
}

const sim::SimulatedController* FinsServer::findController(NodeAddress node) const {
  const auto it = controllers_.find(node);
  return it == controllers_.end() ? nullptr : &it->second.controller;
}

void FinsServer::forEachController(const std::function<void(NodeAddress, const sim::SimulatedController&)>& visit) const {
  for (const auto& [address, node] : controllers_) visit(address, node.controller);
}

std::size_t FinsServer::allocatedPages() const noexcept {
  std::size_t pages = 0;
  for (const auto& [address, node] : controllers_) pages += node.controller.memory().allocatedPages();
  return pages;
}

}  // namespace finsim
