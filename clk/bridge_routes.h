#pragma once
// Which endpoint the bridge sends a destination to: the most specific route
// wins, a node route before a network route before the gateway.

#include "clk/clk_config.h"

namespace clk {

// The endpoint for the destination; nullptr when no route covers it.
const Endpoint* routeFor(const ClkConfig& config, const Destination& to);

}  // namespace clk
