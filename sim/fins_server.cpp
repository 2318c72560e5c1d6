/*
 * Turns one FINS/UDP datagram into at most one response datagram. classifyDatagram sorts a
 * datagram by its length and ICF bits. handleDatagram decodes only requests, finds the controller
 * for the destination network and node, and lets that controller answer the command text.
 * controllerAt makes a controller the first time its address is used, gives it the option memory
 * sizes and clock, and stops at options_.maxControllers; past that limit a request gets the
 * gateway's destination-not-in-network answer. A request with the no-response bit is still carried
 * out, but its answer is dropped.
 */
#include "sim/fins_server.h"

#include "common/bytes.h"
#include "common/fins_end_codes.h"
#include "common/fins_udp.h"

namespace sim {
namespace {

// ICF bit that, when set, makes classifyDatagram report a silentRequest instead of a request.
constexpr std::uint8_t icfNoResponseBit = 0x01;

// What a gateway answers for a destination it cannot reach.
std::vector<std::uint8_t> unreachableResponse(std::span<const std::uint8_t> text) {
  // Starts from the request text's first two bytes and leaves two bytes that storeBE16 fills with
  // the end code in big-endian order.
  std::vector<std::uint8_t> response{text[0], text[1], 0, 0};
  wire::storeBE16(&response[2], fins::endcode::destinationNotInNetwork);
  return response;
}

}  // namespace

DatagramKind classifyDatagram(std::span<const std::uint8_t> datagram) noexcept {
  // Length is checked first, so the ICF byte is read only from a datagram at least
  // minRequestLength long.
  if (datagram.size() < minRequestLength) return DatagramKind::tooShort;
  if (datagram.size() > maxDatagramLength) return DatagramKind::tooLong;
  const std::uint8_t icf = datagram[0];
  // A datagram with the response bit is an answer from another node; handleDatagram passes it over
  // and sends nothing back.
  if ((icf & fins::icfResponseBit) != 0) return DatagramKind::response;
  return (icf & icfNoResponseBit) != 0 ? DatagramKind::silentRequest : DatagramKind::request;
}

FinsServer::FinsServer(FinsServerOptions options) : options_(std::move(options)) {}

std::optional<std::vector<std::uint8_t>> FinsServer::handleDatagram(std::span<const std::uint8_t> datagram) {
  const DatagramKind kind = classifyDatagram(datagram);
  // Responses, short datagrams and long datagrams get no reply at all.
  if (kind != DatagramKind::request && kind != DatagramKind::silentRequest) return std::nullopt;
  std::span<const std::uint8_t> text;
  const auto header = fins::decodeFinsUdp(datagram, text);
  if (!header) return std::nullopt;  // cannot happen after classifyDatagram; kept for the reader
  // controllerAt may create the controller here; it gives nullptr only when the controller limit
  // is already reached.
  SimulatedController* controller = controllerAt(NodeAddress{header->dna, header->da1});
  // The command runs even for a silent request, so its memory writes take effect although its
  // answer is discarded below.
  const auto response = controller != nullptr ? controller->handle(text) : unreachableResponse(text);
  if (kind == DatagramKind::silentRequest) return std::nullopt;
  return fins::encodeFinsUdp(fins::responseHeaderFor(*header), response);
}

SimulatedController* FinsServer::controllerAt(NodeAddress node) {
  auto it = controllers_.find(node);
  if (it != controllers_.end()) return &it->second;
  // The limit counts controllers already made: with maxControllers 2 and nodes 1.7 and 1.8
  // present, a first request to 1.9 gets nullptr, while 1.7 is still served.
  if (controllers_.size() >= options_.maxControllers) return nullptr;
  it = controllers_.emplace(node, SimulatedController{}).first;
  SimulatedController& controller = it->second;
  // Sizes and clock are applied only at creation, so every controller starts from the same
  // options.
  for (const auto& [memory, size] : options_.memorySizes) controller.memory().setSize(memory, size);
  controller.setClock(options_.clock);
  return &controller;
}

const SimulatedController* FinsServer::findController(NodeAddress node) const {
  const auto it = controllers_.find(node);
  return it == controllers_.end() ? nullptr : &it->second;
}

void FinsServer::forEachController(const std::function<void(NodeAddress, const SimulatedController&)>& visit) const {
  for (const auto& [node, controller] : controllers_) visit(node, controller);
}

std::size_t FinsServer::allocatedPages() const noexcept {
  std::size_t pages = 0;
  for (const auto& [node, controller] : controllers_) pages += controller.memory().allocatedPages();
  return pages;
}

}  // namespace sim
