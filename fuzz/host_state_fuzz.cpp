// Fuzz target of the primary host's STATE payload (north/host_state.h), which
// anyone who may publish to the broker can send.
//
// Input: the payload as it comes.
//
// Properties (abort on a violation):
// - A payload is taken only when it is at most hostStateMaxBytes of UTF-8
//   holding both member names; a refusal always says why.
// - What is taken reads the same when written again in its plain form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/property.h"
#include "north/host_state.h"
#include "text/text.h"

namespace {

using fuzzing::require;

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  std::string why;
  const auto state = north::parseHostState(payload, why);
  if (!state) {
    require(!why.empty(), "a refusal says why");
    return 0;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  require(size <= north::hostStateMaxBytes, "a payload taken is within the bound");
  require(text::isUtf8(text), "a payload taken is UTF-8");
  require(text.find("\"online\"") != std::string_view::npos && text.find("\"timestamp\"") != std::string_view::npos,
          "a payload taken names both members");
  const std::string plain = std::string("{\"online\":") + (state->online ? "true" : "false") +
                            ",\"timestamp\":" + std::to_string(state->timestampMs) + "}";
  std::string again;
  const auto reread = north::parseHostState(bytesOf(plain), again);
  require(reread && reread->online == state->online && reread->timestampMs == state->timestampMs,
          "what is taken reads the same written again");
  return 0;
}
