#include "clk/bridge_routes.h"

namespace clk {

const Endpoint* routeFor(const ClkConfig& config, const Destination& to) {
  if (const auto node = config.nodes.find({to.network, to.node}); node != config.nodes.end()) return &node->second;
  if (const auto network = config.networks.find(to.network); network != config.networks.end()) return &network->second;
  return config.gateway ? &*config.gateway : nullptr;
}

}  // namespace clk
