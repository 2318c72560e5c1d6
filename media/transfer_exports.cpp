// WriteMedia and ReadMedia: one message each way through the link library.

#include <chrono>
#include <optional>

#include "clk/api/clk_api.h"
#include "interface/host_contract.h"
#include "interface/quellon.h"
#include "log/hexdump.h"
#include "log/log_scope.h"
#include "log/log_stream.h"
#include "media/media_state.h"

using diag::lineEnd;

namespace {

using quellon::ClkAddress;

// A reply is the answer to the session's last request only when it comes from
// where that request went. Network 0 in the table is the local network, which
// any source network matches. Before the session's first request any source is taken.
bool fromDestination(const ClkAddress& source, const std::optional<ClkAddress>& destination) noexcept {
  if (!destination) return true;
  return (destination->network == 0 || destination->network == source.network) && destination->node == source.node &&
         destination->unit == source.unit;
}

// What is left of the receive timeout since start, whole milliseconds; 0 or less when it is spent.
std::int32_t timeLeft(std::chrono::steady_clock::time_point start) {
  const auto spent = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const auto whole = contract::receiveTimeoutMs;
  return spent.count() >= whole ? 0 : whole - static_cast<std::int32_t>(spent.count());
}

enum class Receipt { message, failed, timeSpent };

// Receives until a FINS message from the last request's destination arrives,
// the receive call fails, or the timeout is spent over messages that were
// dropped: another kind silently, another source with a warning line.
Receipt receiveReply(diag::Logger& log, std::int32_t handle, char* buffer, int length, ClkMessageHeader& header,
                     int& count) {
  const auto start = std::chrono::steady_clock::now();
  std::int32_t timeout = contract::receiveTimeoutMs;
  for (;;) {
    header = ClkMessageHeader{};
    count = ClkReceiveMessage(handle, &header, buffer, length, timeout);
    if (count == -1) return Receipt::failed;
    if (header.kind == clkKindFins) {
      const ClkAddress source{header.network, header.node, header.unit};
      const std::optional<ClkAddress>& destination = quellon::lastDestination();
      if (fromDestination(source, destination)) return Receipt::message;
      quellon::writeAddress(log.level(diag::warning) << "dropped a message from ", source) << ": the request went to ";
      quellon::writeAddress(log, *destination) << lineEnd;
    }
    timeout = timeLeft(start);
    if (timeout <= 0) return Receipt::timeSpent;
  }
}

}  // namespace

int WriteMedia(platform::MediaId&, char* frame, int length, int& count) {
  using namespace quellon;
  return diag::runExport(mediaLog(), "WriteMedia", -1, [&](diag::Logger& log) -> int {
    if (frame == nullptr || length < 1) {
      log.level(diag::error) << "invalid frame length " << std::int32_t{length} << lineEnd;
      return -1;
    }
    const auto unitId = static_cast<std::uint8_t>(frame[0]);
    const auto address = addrTable().find(unitId);
    if (!address) {
      log.level(diag::error) << "no addr table entry for UnitID=" << std::int32_t{unitId} << lineEnd;
      return -1;
    }
    const ClkMessageHeader header{clkSendFlags, address->network, address->node, address->unit, clkKindFins};
    writeAddress(log.level(diag::info) << "sending message to ", *address) << lineEnd;
    const std::int32_t bodyLength = length - 1;
    const std::int32_t handle = clkHandle();
    // From now on only this address may answer, whatever the send call says.
    lastDestination() = *address;
    const std::int32_t sent = ClkSendMessage(handle, &header, frame + 1, bodyLength);
    if (sent == 0) {
      count = bodyLength;
      log.level(diag::info) << "message \"";
      diag::hexdump(log, frame + 1, static_cast<std::uint32_t>(bodyLength));
      log << "\" sent ok" << lineEnd;
      return 0;
    }
    if (sent == -1) {
      log.level(diag::error) << "message \"";
      diag::hexdump(log, frame + 1, static_cast<std::uint32_t>(bodyLength));
      log << "\" not sent due to error " << ClkLastError(handle) << lineEnd;
      count = 0;
    }
    return -1;
  });
}

int ReadMedia(platform::MediaId&, char* buffer, int length, int& count) {
  using namespace quellon;
  return diag::runExport(mediaLog(), "ReadMedia", -1, [&](diag::Logger& log) -> int {
    if (buffer == nullptr || length < 1) {
      log.level(diag::error) << "invalid buffer length " << std::int32_t{length} << lineEnd;
      count = 0;
      return -1;
    }
    const std::int32_t handle = clkHandle();
    ClkMessageHeader header{};
    const Receipt receipt = receiveReply(log, handle, buffer, length, header, count);
    if (receipt == Receipt::timeSpent) {
      log.level(diag::error) << "no reply within " << contract::receiveTimeoutMs
                             << " ms: only messages of another kind or from another source arrived" << lineEnd;
      count = 0;
      return -1;
    }
    if (receipt == Receipt::failed || count != length) {
      log.level(diag::error) << "error " << ClkLastError(handle) << " occured" << lineEnd;
      count = 0;
      return -1;
    }
    log.level(diag::info) << "in_count=" << std::int32_t{length} << " actual_count=" << std::int32_t{count} << lineEnd;
    writeAddress(log.level(diag::info) << "from addr=", ClkAddress{header.network, header.node, header.unit}) << lineEnd;
    log.level(diag::info) << "message received: ";
    diag::hexdump(log, buffer, static_cast<std::uint32_t>(count));
    log << lineEnd;
    return 0;
  });
}
