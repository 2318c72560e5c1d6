// The bridge's datagrams as an independent FINS decoder reads them: the
// payloads of a bridge and finsim exchange, captured by a relay, become a
// capture file (text2pcap) that tshark's FINS dissector decodes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "clk/api/clk_api.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"
#include "wire/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* tshark = "/usr/bin/tshark";
constexpr const char* text2pcap = "/usr/bin/text2pcap";

// Writes each packet as one text2pcap record: offset 0000, every byte as a space and two hex
// digits, then a blank line, so each datagram or frame becomes its own packet.
std::string hexDump(const std::vector<Bytes>& packets) {
  std::string text;
  for (const Bytes& p : packets) {
    text += "0000 ";
    for (std::uint8_t b : p) {
      char two[4];
      std::snprintf(two, sizeof two, " %02x", b);
      text += two;
    }
    text += "\n\n";
  }
  return text;
}

// The bridge sends to the relay as its gateway; the relay forwards each datagram to finsim and
// back and keeps a copy, so the capture holds exactly what crossed the wire.
TEST(WirePeer, TsharkDecodesTheBridgesFinsFieldsAsSent) {
  if (!std::filesystem::exists(tshark) || !std::filesystem::exists(text2pcap)) GTEST_SKIP() << "tshark is not installed";
  testsupport::TempDir dir;
  testsupport::FinsimProcess finsim(testsupport::builtFinsim());
  ASSERT_NE(finsim.port(), 0);
  const platform::Ipv4Endpoint server{0x7F000001, finsim.port()};

  platform::UdpSocket relay;
  std::string why;
  ASSERT_TRUE(relay.bind("127.0.0.1", 0, why)) << why;
  // local 0.9 shows up in the decoded lines as source network 0x00 and source node 0x09.
  const std::int32_t handle =
      clktest::openUnder(dir, "backend bridge\nlocal 0.9\ngateway 127.0.0.1:" + std::to_string(relay.localPort()) + "\n");
  ASSERT_GT(handle, 0);

  std::vector<Bytes> captured;
  // Passes one datagram each way through the relay, keeping both.
  auto exchange = [&](const Bytes& body, std::int32_t replyLength) {
    const ClkMessageHeader header{clkSendFlags, 1, 7, 0, clkKindFins};
    ASSERT_EQ(ClkSendMessage(handle, &header, body.data(), static_cast<std::int32_t>(body.size())), 0);
    std::uint8_t buffer[512];
    platform::Ipv4Endpoint bridge, from;
    // The bridge's endpoint is taken from its own datagram so the answer can be relayed back to
    // it.
    long got = relay.receiveFrom(buffer, sizeof buffer, 2000, bridge);
    ASSERT_GT(got, 0);
    captured.emplace_back(buffer, buffer + got);
    relay.sendTo(server, buffer, static_cast<std::size_t>(got));
    got = relay.receiveFrom(buffer, sizeof buffer, 2000, from);
    ASSERT_GT(got, 0);
    captured.emplace_back(buffer, buffer + got);
    relay.sendTo(bridge, buffer, static_cast<std::size_t>(got));
    ClkMessageHeader in{};
    std::uint8_t reply[64];
    EXPECT_EQ(ClkReceiveMessage(handle, &in, reply, replyLength, 2000), replyLength);
  };
  // A one-word write of 0x1234 at address 100, answered with four bytes, then a one-word read of
  // it, answered with six: command, end code and the word.
  exchange({0x01, 0x02, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01, 0x12, 0x34}, 4);
  exchange({0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01}, 6);
  ClkClose(handle);
  ASSERT_EQ(captured.size(), 4u);

  dir.write("fins.txt", hexDump(captured));
  // -u 9600,9600 wraps each record in UDP with both ports 9600, the FINS port, so tshark applies
  // its FINS dissector.
  ASSERT_EQ(testsupport::runProgram(text2pcap, {"-q", "-u", "9600,9600", "fins.txt", "fins.pcap"}, dir.path()).exitCode, 0);
  const auto decoded = testsupport::runProgram(
      tshark,
      {"-r", "fins.pcap", "-T", "fields", "-E", "separator=,", "-e", "omron.icf", "-e", "omron.dna", "-e", "omron.da1",
       "-e", "omron.da2", "-e", "omron.sna", "-e", "omron.sa1", "-e", "omron.sa2", "-e", "omron.sid", "-e",
       "omron.command", "-e", "omron.memory.area.read", "-e", "omron.memory.address", "-e", "omron.memory.numitems",
       "-e", "omron.response.code"},
      dir.path());
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const auto lines = testsupport::splitLines(decoded.out);
  ASSERT_EQ(lines.size(), 4u) << decoded.out;
  // Each line starts with seven four-character fields and their commas, 7 × 5 = 35 characters, so
  // the SID is the four characters at offset 35.
  const std::string sid0 = lines[0].substr(35, 4), sid1 = lines[2].substr(35, 4);
  EXPECT_NE(sid0, sid1) << "each request has its own SID";
  // Request ICF 0x80 goes to 1.7.0 from 0.9.0; the response with ICF 0xc0 swaps the addresses and
  // keeps the SID and command; a request leaves the response code field empty and a response
  // leaves the area, address and count empty.
  EXPECT_EQ(lines[0], "0x80,0x01,0x07,0x00,0x00,0x09,0x00," + sid0 + ",0x0102,0x82,0x0064,1,");
  EXPECT_EQ(lines[1], "0xc0,0x00,0x09,0x00,0x01,0x07,0x00," + sid0 + ",0x0102,,,,0x0000");
  EXPECT_EQ(lines[2], "0x80,0x01,0x07,0x00,0x00,0x09,0x00," + sid1 + ",0x0101,0x82,0x0064,1,");
  EXPECT_EQ(lines[3], "0xc0,0x00,0x09,0x00,0x01,0x07,0x00," + sid1 + ",0x0101,,,,0x0000");
}


// Passes FINS/TCP between the bridge and finsim, keeping each chunk as it came
// and which way it went.
class TcpRelay {
 public:
  // The listener is bound before the thread starts, so port() is usable as soon as the constructor
  // returns.
  explicit TcpRelay(std::uint16_t serverPort) : serverPort_(serverPort) {
    std::string why;
    listener_.listen("127.0.0.1", 0, why);
    thread_ = std::thread([this] { run(); });
  }
  // run checks stop_ after each poll of at most 10 ms, so join waits no longer than one loop pass.
  ~TcpRelay() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.localPort(); }
  // "I" from the bridge, "O" from finsim, with the bytes.
  std::vector<std::pair<char, Bytes>> chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }

 private:
  // Only one bridge connection is accepted; its arrival starts the connection to finsim, whose
  // writability is awaited for up to 2000 ms before bytes are passed.
  void run() {
    platform::TcpStream bridge, server;
    while (!stop_) {
      std::vector<platform::PollEntry> e{{listener_.handle(), true, false}, {bridge.handle(), true, false},
                                         {server.handle(), true, false}};
      platform::pollSockets(e, 10);
      if (e[0].readable && !bridge.isOpen()) {
        platform::Ipv4Endpoint from;
        bridge = listener_.accept(from);
        std::string why;
        server.startConnect(platform::Ipv4Endpoint{0x7F000001, serverPort_}, why);
        platform::PollEntry w{server.handle(), false, true};
        platform::pollSockets(std::span<platform::PollEntry>(&w, 1), 2000);
      }
      pass(e[1].readable, bridge, server, 'I');
      pass(e[2].readable, server, bridge, 'O');
    }
  }
  // Keeps what passed as whole FINS/TCP frames (the stream may split or join
  // them), recorded before they are passed on: the test reads the record as
  // soon as the bridge has its answer.
  void pass(bool ready, platform::TcpStream& from, platform::TcpStream& to, char way) {
    std::uint8_t chunk[2048];
    // Nothing is read unless poll reported the stream readable; a zero or negative return passes
    // nothing on.
    const long got = ready ? from.receiveSome(chunk, sizeof chunk) : -1;
    if (got <= 0) return;
    Bytes& pending = way == 'I' ? fromBridge_ : fromServer_;
    pending.insert(pending.end(), chunk, chunk + got);
    constexpr std::size_t lengthEnd = 8;  // "FINS", then the length of what follows it
    while (pending.size() >= lengthEnd) {
      // Worked example: 20 pending bytes whose length field at offset 4 reads 12 give frame = 8 +
      // 12 = 20, one whole frame recorded and erased; with only 19 bytes the loop waits for more.
      const std::size_t frame = lengthEnd + wire::loadBE32(&pending[4]);
      if (pending.size() < frame) break;
      std::lock_guard<std::mutex> lock(mutex_);
      chunks_.emplace_back(way, Bytes(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame)));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame));
    }
    // The raw chunk is forwarded unchanged after recording, so a frame is in chunks_ before the
    // other side can answer it.
    to.sendSome(chunk, static_cast<std::size_t>(got));
  }

  std::uint16_t serverPort_;
  platform::TcpListener listener_;
  std::mutex mutex_;
  std::vector<std::pair<char, Bytes>> chunks_;
  // Partial frames per direction, touched only by the relay thread, so they need no lock.
  Bytes fromBridge_, fromServer_;
  // Atomic because the destructor writes it on the test thread while run reads it on the relay
  // thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(WirePeer, TsharkDecodesTheBridgesFinsTcpFramesAsSent) {
  if (!std::filesystem::exists(tshark) || !std::filesystem::exists(text2pcap)) GTEST_SKIP() << "tshark is not installed";
  testsupport::TempDir dir;
  testsupport::FinsimProcess finsim(testsupport::builtFinsim());
  ASSERT_NE(finsim.port(), 0);
  TcpRelay relay(finsim.port());
  const std::int32_t handle =
      clktest::openUnder(dir, "backend bridge\nlocal 0.9\ngateway tcp 127.0.0.1:" + std::to_string(relay.port()) + "\n");
  ASSERT_GT(handle, 0);
  const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
  std::uint8_t reply[16];
  ClkMessageHeader from{};
  const Bytes read{0x01, 0x01, 0x82, 0x00, 0x64, 0x00, 0x00, 0x01};
  ASSERT_EQ(ClkSendMessage(handle, &to, read.data(), static_cast<std::int32_t>(read.size())), 0);
  ASSERT_EQ(ClkReceiveMessage(handle, &from, reply, 6, 2000), 6);
  ClkClose(handle);
  const auto chunks = relay.chunks();
  ASSERT_EQ(chunks.size(), 4u);

  std::string text;
  for (const auto& [way, bytes] : chunks) text += std::string(1, way) + " " + hexDump({bytes});
  dir.write("fins_tcp.txt", text);
  ASSERT_EQ(testsupport::runProgram(text2pcap, {"-q", "-D", "-T", "50000,9600", "fins_tcp.txt", "fins_tcp.pcap"},
                                    dir.path()).exitCode, 0);
  const auto decoded = testsupport::runProgram(
      tshark,
      {"-r", "fins_tcp.pcap", "-T", "fields", "-E", "separator=,", "-e", "omron.tcp.command", "-e",
       "omron.tcp.error_code", "-e", "omron.tcp.client_node_address", "-e", "omron.tcp.server_node_address", "-e",
       "omron.icf", "-e", "omron.dna", "-e", "omron.da1", "-e", "omron.sna", "-e", "omron.sa1", "-e", "omron.command",
       "-e", "omron.memory.area.read", "-e", "omron.memory.address", "-e", "omron.response.code"},
      dir.path());
  ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
  const auto lines = testsupport::splitLines(decoded.out);
  ASSERT_EQ(lines.size(), 4u) << decoded.out;
  // A client node address of 0 asks the server to assign one; finsim answers client 254 and server
  // 1, and the FINS read that follows carries 0xfe, that is 254, as its source node.
  EXPECT_EQ(lines[0], "0x00000000,0x00000000,0,,,,,,,,,,") << "the bridge asks for an automatic node";
  EXPECT_EQ(lines[1], "0x00000001,0x00000000,254,1,,,,,,,,,");
  EXPECT_EQ(lines[2], "0x00000002,0x00000000,,,0x80,0x01,0x07,0x00,0xfe,0x0101,0x82,0x0064,")
      << "the source node is the one finsim gave";
  EXPECT_EQ(lines[3], "0x00000002,0x00000000,,,0xc0,0x00,0xfe,0x01,0x07,0x0101,,,0x0000");
}

}  // namespace

namespace {

// Empty when node is in neither place, which makes the test skip.
std::string nodeProgram() {
  for (const char* p : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

// An independent client (npm omron-fins) and the bridge share finsim's memory,
// over FINS/UDP and over FINS/TCP.
class OmronFinsPeer : public ::testing::TestWithParam<std::string> {};

// The bridge writes 0x1234 at address 100; the node peer reads it as 4660, reported as D100, and
// writes address 101; the bridge then reads back 0x10E1, which is 4321.
TEST_P(OmronFinsPeer, SeesWhatTheBridgeWroteAndTheOtherWayRound) {
  const std::string node = nodeProgram();
  const std::string modules = TARVIK_NPM_PEER_DIR;
  if (node.empty() || !std::filesystem::exists(modules + "/omron-fins")) {
    GTEST_SKIP() << "node or omron-fins missing (scripts/test.sh installs them into " << modules << ")";
  }
  const std::string transport = GetParam();
  testsupport::TempDir dir;
  testsupport::FinsimProcess finsim(testsupport::builtFinsim(), {"--node", "7"});
  ASSERT_NE(finsim.port(), 0);
  const std::string port = std::to_string(finsim.port());
  const std::int32_t handle =
      clktest::openUnder(dir, "backend bridge\nlocal 0.9\ngateway " + transport + " 127.0.0.1:" + port + "\n");
  ASSERT_GT(handle, 0);
  const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
  std::uint8_t reply[16];
  ClkMessageHeader from{};

  const Bytes write{0x01, 0x02, 0x82, 0x00, 100, 0x00, 0x00, 0x01, 0x12, 0x34};
  ASSERT_EQ(ClkSendMessage(handle, &to, write.data(), static_cast<std::int32_t>(write.size())), 0);
  ASSERT_EQ(ClkReceiveMessage(handle, &from, reply, 4, 2000), 4);

  // NODE_PATH lets node find the installed omron-fins modules; the script gets finsim's port and
  // the transport as arguments.
  const auto peer = testsupport::runProgram(
      node, {std::string(TARVIK_SOURCE_DIR) + "/tests/clk/peer/omron_fins_peer.js", port, transport}, dir.path(), 30,
      {"NODE_PATH=" + modules});
  EXPECT_EQ(peer.exitCode, 0) << peer.err;
  EXPECT_EQ(peer.out, "D100=4660\nD101 written\n");

  const Bytes read{0x01, 0x01, 0x82, 0x00, 101, 0x00, 0x00, 0x01};
  ASSERT_EQ(ClkSendMessage(handle, &to, read.data(), static_cast<std::int32_t>(read.size())), 0);
  ASSERT_EQ(ClkReceiveMessage(handle, &from, reply, 6, 2000), 6);
  // Response text: command 0x0101, end code 0, then the word 0x10E1 the peer wrote.
  EXPECT_EQ(Bytes(reply, reply + 6), (Bytes{1, 1, 0, 0, 0x10, 0xE1}));
  ClkClose(handle);
}

INSTANTIATE_TEST_SUITE_P(Transports, OmronFinsPeer, ::testing::Values("udp", "tcp"),
                         [](const auto& p) { return p.param; });

}  // namespace
