// FINS/TCP framing: golden frames, cut anywhere, and the streams a decoder must refuse.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "fins/fins_tcp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "FINS", length 0x0C, command 0 (node address data send, client), error 0, node 0 (automatic).
const Bytes clientAsksAutomatic{'F', 'I', 'N', 'S', 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Command 1 (server): client node 0xEF, server node 0x07.
const Bytes serverAnswers{'F', 'I', 'N', 'S', 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEF, 0, 0, 0, 0x07};
// Command 2: a FINS frame of 12 bytes.
const Bytes finsFrame{'F', 'I', 'N', 'S', 0, 0, 0, 0x14, 0, 0, 0, 2, 0, 0, 0, 0,
                      0xC0, 0, 2, 0, 0xEF, 0, 1, 7, 0, 3, 1, 1};
// Command 1 with error 0x21: the node is already connected.
const Bytes serverRefuses{'F', 'I', 'N', 'S', 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0x21, 0, 0, 0, 9, 0, 0, 0, 7};

TEST(FinsTcp, EncodesTheGoldenFrames) {
  EXPECT_EQ(fins::encodeClientNodeRequest(0), clientAsksAutomatic);
  EXPECT_EQ(fins::encodeServerNodeResponse(0xEF, 7, 0), serverAnswers);
  EXPECT_EQ(fins::encodeServerNodeResponse(9, 7, fins::tcperror::nodeAlreadyConnected), serverRefuses);
  const Bytes inner(finsFrame.begin() + 16, finsFrame.end());
  EXPECT_EQ(fins::encodeFinsTcpFrame(fins::tcpcommand::finsFrame, 0, inner), finsFrame);
}

TEST(FinsTcp, DecodesTheGoldenFrames) {
  auto d = fins::decodeFinsTcpFrame(serverAnswers);
  ASSERT_EQ(d.status, fins::FrameStatus::complete);
  EXPECT_EQ(d.consumed, serverAnswers.size());
  const auto nodes = fins::parseServerNodeResponse(d.frame);
  ASSERT_TRUE(nodes);
  EXPECT_EQ(nodes->client, 0xEFu);
  EXPECT_EQ(nodes->server, 7u);
  d = fins::decodeFinsTcpFrame(clientAsksAutomatic);
  ASSERT_EQ(d.status, fins::FrameStatus::complete);
  EXPECT_EQ(fins::parseClientNodeRequest(d.frame), 0u);
  d = fins::decodeFinsTcpFrame(serverRefuses);
  ASSERT_EQ(d.status, fins::FrameStatus::complete);
  EXPECT_EQ(d.frame.error, fins::tcperror::nodeAlreadyConnected);
  d = fins::decodeFinsTcpFrame(finsFrame);
  ASSERT_EQ(d.status, fins::FrameStatus::complete);
  EXPECT_EQ(d.frame.command, fins::tcpcommand::finsFrame);
  EXPECT_EQ(Bytes(d.frame.data.begin(), d.frame.data.end()), Bytes(finsFrame.begin() + 16, finsFrame.end()));
}

TEST(FinsTcp, EveryCutOfAFrameIsIncompleteNeverMisread) {
  for (std::size_t cut = 0; cut < finsFrame.size(); ++cut) {
    const auto d = fins::decodeFinsTcpFrame(std::span<const std::uint8_t>(finsFrame.data(), cut));
    EXPECT_EQ(d.status, fins::FrameStatus::incomplete) << "cut at " << cut;
  }
}

TEST(FinsTcp, TwoFramesInOneReadComeOneByOne) {
  Bytes stream = serverAnswers;
  stream.insert(stream.end(), finsFrame.begin(), finsFrame.end());
  const auto first = fins::decodeFinsTcpFrame(stream);
  ASSERT_EQ(first.status, fins::FrameStatus::complete);
  EXPECT_EQ(first.consumed, serverAnswers.size());
  const auto second = fins::decodeFinsTcpFrame(std::span<const std::uint8_t>(stream).subspan(first.consumed));
  ASSERT_EQ(second.status, fins::FrameStatus::complete);
  EXPECT_EQ(second.frame.command, fins::tcpcommand::finsFrame);
}

struct Malformed {
  const char* name;
  Bytes stream;
};

void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

class MalformedStream : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedStream, IsRefusedAsSoonAsItShows) {
  EXPECT_EQ(fins::decodeFinsTcpFrame(GetParam().stream).status, fins::FrameStatus::malformed);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MalformedStream,
    ::testing::Values(Malformed{"WrongMagic", {'F', 'I', 'N', 'X', 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0}},
                      Malformed{"WrongMagicFirstByteOnly", {'G'}},
                      Malformed{"LengthBelowCommandAndError", {'F', 'I', 'N', 'S', 0, 0, 0, 7}},
                      Malformed{"LengthBeyondAnyFrame", {'F', 'I', 'N', 'S', 0, 0, 0x10, 0x09}},
                      Malformed{"LengthNearFourGigabytes", {'F', 'I', 'N', 'S', 0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FinsTcp, NodeDataOfTheWrongSizeOrCommandIsRefused) {
  const Bytes oneNode{0, 0, 0, 5};
  EXPECT_FALSE(fins::parseServerNodeResponse(fins::FinsTcpFrame{fins::tcpcommand::serverNodeAddress, 0, oneNode}));
  EXPECT_FALSE(fins::parseClientNodeRequest(fins::FinsTcpFrame{fins::tcpcommand::finsFrame, 0, oneNode}));
  const Bytes fiveBytes{0, 0, 0, 5, 1};
  EXPECT_FALSE(fins::parseClientNodeRequest(fins::FinsTcpFrame{fins::tcpcommand::clientNodeAddress, 0, fiveBytes}));
}

}  // namespace
