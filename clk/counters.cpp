#include "clk/counters.h"

namespace clk {

void Counters::add(std::uint32_t Tally::*event, std::uint32_t endpoint, const Destination* to, std::uint32_t n) {
  static_cast<Tally&>(*this).*event += n;
  if (endpoint < endpoints.size()) endpoints[endpoint].tally.*event += n;
  if (to == nullptr) return;
  DestinationHealth& d = destinations[*to];
  d.endpoint = endpoint;
  d.tally.*event += n;
}

}  // namespace clk
