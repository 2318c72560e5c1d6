#include "clk/response_acceptance.h"

#include "fins/fins_header.h"

namespace clk {

Acceptance acceptResponse(RequestBook& book, std::span<const std::uint8_t> finsFrame, Origin from,
                          std::optional<std::uint64_t> readBefore) {
  Acceptance result;
  std::span<const std::uint8_t> text;
  const auto h = fins::decodeFinsFrame(finsFrame, text);
  Reply reply;
  reply.endpoint = from.endpoint;
  reply.carrier = from.carrier;
  reply.readBefore = readBefore;
  if (h) {
    reply.sid = h->sid;
    reply.source = Destination{h->sna, h->sa1, h->sa2};
    reply.head = commandAndEndCode(text);
  }
  if (!h || (h->icf & fins::icfResponseBit) == 0) {
    result.judgement = book.dropUnreadable(reply);
    return result;
  }
  result.judgement = book.judge(reply);
  if (result.judgement.verdict == Verdict::answer) result.text = text;
  return result;
}

}  // namespace clk
