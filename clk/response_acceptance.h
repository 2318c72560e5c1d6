#pragma once
// What the bridge makes of one FINS frame that came back, decided from its
// bytes and the request book alone, with no socket (so that a fuzzer can drive
// it): the answer to an awaited request (which then ends), or a drop with its
// reason. The rule itself is the book's (clk/request_book.h).

#include <cstdint>
#include <optional>
#include <span>

#include "clk/request_book.h"

namespace clk {

// Where a frame came from: the endpoint and the carrier (socket or connection).
struct Origin {
  std::uint32_t endpoint = unknownEndpoint;
  std::uint32_t carrier = 0;
};

struct Acceptance {
  Judgement judgement;
  std::span<const std::uint8_t> text;  // with answer: the FINS response text (command, end code, data)
};

// finsFrame: a FINS header and text as received; readBefore, where known: the
// serial of the first request sent after it was read (RequestBook::nextSerial).
Acceptance acceptResponse(RequestBook& book, std::span<const std::uint8_t> finsFrame, Origin from,
                          std::optional<std::uint64_t> readBefore = std::nullopt);

}  // namespace clk
