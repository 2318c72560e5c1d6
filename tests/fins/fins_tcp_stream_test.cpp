// One FINS/TCP stream for the bridge and finsim: the frames taken do not
// depend on how the bytes arrived, and a flush sends exactly the queued bytes
// in order, as much as the socket takes, telling a blocked socket from a broken one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fins/fins_tcp_stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Taken {
  std::uint32_t command;
  std::uint32_t error;
  Bytes data;
  friend bool operator==(const Taken&, const Taken&) = default;
};

// Every complete frame at the front of the stream, taken.
std::vector<Taken> takeAll(fins::FinsTcpStream& stream) {
  std::vector<Taken> taken;
  for (auto d = stream.nextFrame(); d.status == fins::FrameStatus::complete; d = stream.nextFrame()) {
    taken.push_back(Taken{d.frame.command, d.frame.error, Bytes(d.frame.data.begin(), d.frame.data.end())});
    stream.take(d);
  }
  return taken;
}

TEST(FinsTcpStream, FramesTakenDoNotDependOnTheCut) {
  const Bytes fins{0xC0, 0, 2, 0, 0xEF, 0, 1, 7, 0, 3, 1, 1};
  Bytes wire = fins::encodeServerNodeResponse(0xEF, 7, 0);
  const Bytes second = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, fins);
  wire.insert(wire.end(), second.begin(), second.end());
  const std::vector<Taken> expected{{fins::tcpcommand::serverNodeAddress, 0, {0, 0, 0, 0xEF, 0, 0, 0, 7}},
                                    {fins::tcpcommand::finsFrame, 0, fins}};
  for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
    fins::FinsTcpStream stream;
    std::vector<Taken> taken;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      const std::size_t n = std::min(piece, wire.size() - at);
      stream.received(std::span<const std::uint8_t>(wire.data() + at, n));
      const auto more = takeAll(stream);
      taken.insert(taken.end(), more.begin(), more.end());
    }
    EXPECT_EQ(taken, expected) << "pieces of " << piece;
    EXPECT_EQ(stream.receivedSize(), 0u) << "pieces of " << piece;
  }
}

// A socket that takes at most `perCall` bytes a call, `budget` bytes in all
// (then none: blocked), or fails every call once broken.
struct FakeSocket {
  std::size_t perCall;
  std::size_t budget;
  bool broken = false;
  Bytes sent;
  long sendSome(const std::uint8_t* data, std::size_t size) {
    if (broken) return -1;
    const std::size_t n = std::min({size, perCall, budget});
    sent.insert(sent.end(), data, data + n);
    budget -= n;
    return static_cast<long>(n);
  }
};

TEST(FinsTcpStream, FlushSendsTheQueuedBytesInOrderAsTheSocketTakesThem) {
  fins::FinsTcpStream stream;
  const Bytes first = fins::encodeClientNodeRequest(0);
  stream.queueEncoded(first);
  stream.queueFrame(fins::tcpcommand::finsFrame, 0, Bytes{1, 2, 3});
  Bytes expected = first;
  const Bytes second = fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, Bytes{1, 2, 3});
  expected.insert(expected.end(), second.begin(), second.end());

  FakeSocket socket{3, 10, false, {}};
  EXPECT_EQ(stream.flush(socket), fins::FlushResult::blocked);
  EXPECT_EQ(stream.queuedSize(), expected.size() - 10);
  socket.budget = 1000;
  EXPECT_EQ(stream.flush(socket), fins::FlushResult::sent);
  EXPECT_FALSE(stream.hasQueued());
  EXPECT_EQ(socket.sent, expected);
}

TEST(FinsTcpStream, BrokenConnectionKeepsWhatItCouldNotSend) {
  fins::FinsTcpStream stream;
  stream.queueFrame(fins::tcpcommand::finsFrame, 0, Bytes{9});
  FakeSocket socket{100, 100, true, {}};
  EXPECT_EQ(stream.flush(socket), fins::FlushResult::broken);
  EXPECT_TRUE(stream.hasQueued());
  stream.clearQueued();
  EXPECT_FALSE(stream.hasQueued());
}

}  // namespace
