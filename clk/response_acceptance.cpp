#include "clk/response_acceptance.h"

#include <algorithm>

#include "common/fins_udp.h"

namespace clk {
namespace {

// Network 0 is the local network of the node that receives the request; the
// controller answers with its own network number, whatever that is.
bool cameFrom(const Destination& to, const fins::FinsUdpHeader& h) {
  return (to.network == 0 || to.network == h.sna) && to.node == h.sa1 && to.unit == h.sa2;
}

bool answers(const RequestKey& request, const fins::FinsUdpHeader& h, std::uint32_t fromEndpoint) {
  return request.endpoint == fromEndpoint && request.sid == h.sid && cameFrom(request.to, h);
}

}  // namespace

Acceptance acceptResponse(std::span<const std::uint8_t> finsFrame, std::uint32_t fromEndpoint,
                          std::span<const RequestKey> awaited, std::span<const RequestKey> finished) {
  Acceptance result;
  std::span<const std::uint8_t> text;
  const auto h = fins::decodeFinsUdp(finsFrame, text);
  if (!h || (h->icf & fins::icfResponseBit) == 0 || fromEndpoint == unknownEndpoint) return result;
  const auto match = [&](const RequestKey& r) { return answers(r, *h, fromEndpoint); };
  const auto it = std::find_if(awaited.begin(), awaited.end(), match);
  if (it != awaited.end()) {
    result.verdict = Verdict::answer;
    result.awaitedIndex = static_cast<std::size_t>(it - awaited.begin());
    result.source = it->to;
    result.text = text;
    return result;
  }
  if (std::any_of(finished.begin(), finished.end(), match)) result.verdict = Verdict::late;
  return result;
}

std::uint8_t RequestBook::freeSid(std::uint8_t from) const noexcept {
  const auto used = [](std::span<const RequestKey> keys, std::uint8_t sid) {
    return std::any_of(keys.begin(), keys.end(), [&](const RequestKey& r) { return r.sid == sid; });
  };
  // First choice: free of both; else free of the awaited ones (at most 255 of 256).
  for (const bool avoidFinished : {true, false}) {
    std::uint8_t sid = from;
    for (int k = 0; k < 256; ++k, ++sid) {
      if (!used(awaited_, sid) && !(avoidFinished && used(finished_, sid))) return sid;
    }
  }
  return from;
}

void RequestBook::finish(std::size_t index) {
  if (index >= awaited_.size()) return;
  remember(awaited_[index]);
  awaited_.erase(awaited_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t RequestBook::finishAll() {
  const std::size_t count = awaited_.size();
  for (const RequestKey& r : awaited_) remember(r);
  awaited_.clear();
  return count;
}

std::size_t RequestBook::finishEndpoint(std::uint32_t endpoint) {
  const auto goes = [&](const RequestKey& r) { return r.endpoint == endpoint; };
  for (const RequestKey& r : awaited_) {
    if (goes(r)) remember(r);
  }
  return static_cast<std::size_t>(std::erase_if(awaited_, goes));
}

void RequestBook::remember(const RequestKey& key) {
  // A SID used again replaces its older request: only the newest can be late.
  std::erase_if(finished_, [&](const RequestKey& r) { return r.sid == key.sid && r.endpoint == key.endpoint; });
  if (finished_.size() >= finishedKept) finished_.erase(finished_.begin());
  finished_.push_back(key);
}

}  // namespace clk
