/*
 * Tests for how FinsServer turns each datagram into an optional response, and for the plant
 * settings, memory file and paged memory underneath it. The helpers request, writeWords and readD0
 * build the datagrams. Most tests create their own server, so no state carries from one test to
 * the next. The checks cover which datagrams are answered or dropped, how a response header is
 * formed, the one controller per destination up to a cap, how memory sizes bound addresses, and
 * how fault and model settings change what a node answers. The last tests bound memory use and
 * throw random datagrams at the server, using classifyDatagram to decide which ones must be
 * answered.
 */
#include "finsim/fins_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "finsim/memory_file.h"
#include "finsim/options.h"
#include "finsim/plant.h"
#include "sim/paged_memory.h"
#include "tests/support/param_print.h"

namespace {

using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

// A request datagram: header (ICF, RSV, GCT, DNA, DA1, DA2, SNA, SA1, SA2, SID) and text.
Bytes request(std::uint8_t network, std::uint8_t node, const Bytes& text, std::uint8_t icf = 0x80, std::uint8_t sid = 7) {
  // The datagram is the 10 header bytes followed by the text. The source is always 0.9 and GCT is
  // 2, so every response is addressed back to 0.9. For example, request(1, 7, readD0, 0x80, 42)
  // gives 80 00 02 01 07 00 00 09 00 2A followed by the eight bytes of readD0.
  Bytes d(10 + text.size());
  const std::uint8_t header[10] = {icf, 0, 2, network, node, 0, 0, 9, 0, sid};
  std::copy(std::begin(header), std::end(header), d.begin());
  std::copy(text.begin(), text.end(), d.begin() + 10);
  return d;
}

// Builds a memory area write, 01 02: area code, big-endian word address, bit 0, big-endian word
// count, then count words 0x12 0x01, 0x12 0x02 and so on. writeWords(5, 1) is 01 02 82 00 05 00 00
// 01 12 01, so word 5 becomes 0x1201.
Bytes writeWords(std::uint16_t address, std::size_t count, std::uint8_t code = 0x82) {
  Bytes text{1, 2, code, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0,
             static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
  for (std::size_t k = 0; k < count; ++k) text.insert(text.end(), {0x12, static_cast<std::uint8_t>(k + 1)});
  return text;
}

// Memory area read 01 01 of one word at address 0 of area 0x82.
const Bytes readD0{1, 1, 0x82, 0, 0, 0, 0, 1};

TEST(FinsServer, AnswersWithAddressesSwappedAndTheSameSid) {
  finsim::FinsServer server;
  const auto response = server.handleDatagram(request(1, 7, readD0, 0x80, 42));
  ASSERT_TRUE(response);
  EXPECT_EQ(*response, (Bytes{0xC0, 0, 2, 0, 9, 0, 1, 7, 0, 42, 1, 1, 0, 0, 0, 0}));
}

// name becomes the test name suffix; answered says whether handleDatagram must return a value.
struct DatagramCase {
  const char* name;
  Bytes datagram;
  bool answered;
};

class Datagrams : public ::testing::TestWithParam<DatagramCase> {};

// Only well-formed requests are answered, and whatever came before, a good
// request is answered afterwards.
TEST_P(Datagrams, OnlyWellFormedRequestsAreAnswered) {
  finsim::FinsServer server;
  // The second call checks that a dropped or odd datagram leaves the server able to answer a good
  // request.
  EXPECT_EQ(server.handleDatagram(GetParam().datagram).has_value(), GetParam().answered);
  EXPECT_TRUE(server.handleDatagram(request(1, 7, readD0)).has_value()) << "a good request after it";
}

// Header-only and 11-byte datagrams are dropped, while any full command code is answered, even an
// unknown one. ICF 0xC0 and 0x40 are dropped as responses, and 0x81 asks for no response. With 10
// header bytes, 2012 bytes is answered and 2013 is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Datagrams,
    ::testing::Values(
        DatagramCase{"Empty", {}, false}, DatagramCase{"HeaderOnly", request(1, 7, {}), false},
        DatagramCase{"HeaderAndHalfACommandCode", request(1, 7, {1}), false},
        DatagramCase{"CommandCodeOnly", request(1, 7, {1, 1}), true},
        DatagramCase{"UnknownCommand", request(1, 7, {0x7F, 0x7F}), true},
        DatagramCase{"GarbageParameters", request(1, 7, {1, 2, 0xFF, 0xFF}), true},
        DatagramCase{"Response", request(1, 7, {1, 1, 0, 0}, 0xC0), false},
        DatagramCase{"ResponseWithoutGatewayBit", request(1, 7, {1, 1, 0, 0}, 0x40), false},
        DatagramCase{"NoResponseAskedFor", request(1, 7, readD0, 0x81), false},
        DatagramCase{"LongestFrame", request(1, 7, Bytes(2002, 0x01)), true},
        DatagramCase{"LongerThanAFrame", request(1, 7, Bytes(2003, 0x01)), false}),
    [](const auto& p) { return std::string(p.param.name); });

// ICF 0x81 gets no answer, but the write still lands: peek of area 0x82 word 5 on the controller
// made for 1.7 gives 0x1201.
TEST(FinsServer, RequestWithoutResponseIsCarriedOut) {
  finsim::FinsServer server;
  EXPECT_FALSE(server.handleDatagram(request(1, 7, writeWords(5, 1), 0x81)).has_value());
  std::uint16_t value = 0;
  ASSERT_TRUE(server.findController({1, 7})->peek(0x82, 5, value));
  EXPECT_EQ(value, 0x1201);
}

// Neither a response datagram nor an oversized one creates a controller, so the count stays zero.
TEST(FinsServer, DroppedDatagramsChangeNothing) {
  finsim::FinsServer server;
  EXPECT_FALSE(server.handleDatagram(request(1, 7, writeWords(5, 1), 0xC0)).has_value());
  EXPECT_FALSE(server.handleDatagram(request(2, 8, Bytes(2003, 0x01))).has_value());
  EXPECT_EQ(server.controllerCount(), 0u);
}

// The write to word 0 of 1.7 is not seen by 1.8, whose read returns zero. Each destination gets
// its own controller.
TEST(FinsServer, EachDestinationHasItsOwnController) {
  finsim::FinsServer server;
  server.handleDatagram(request(1, 7, writeWords(0, 1)));
  const auto other = server.handleDatagram(request(1, 8, readD0));
  ASSERT_TRUE(other);
  EXPECT_EQ(Bytes(other->begin() + 10, other->end()), (Bytes{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(server.controllerCount(), 2u);
}

// The first option is the controller cap, here 3. Node 4 is the fourth destination, so it gets end
// code 02 01 instead of silence, and no controller is made for it.
TEST(FinsServer, DestinationsBeyondTheCapAreNotInTheNetwork) {
  finsim::FinsServer server(finsim::FinsServerOptions{3, {}, sim::localClock});
  for (std::uint8_t node = 1; node <= 3; ++node) ASSERT_TRUE(server.handleDatagram(request(1, node, readD0)));
  const auto refused = server.handleDatagram(request(1, 4, writeWords(0, 1)));
  ASSERT_TRUE(refused);
  EXPECT_EQ(Bytes(refused->begin() + 10, refused->end()), (Bytes{1, 2, 0x02, 0x01}));
  EXPECT_EQ(server.controllerCount(), 3u);
  const auto known = server.handleDatagram(request(1, 2, readD0));
  EXPECT_EQ(Bytes(known->begin() + 10, known->end()), (Bytes{1, 1, 0, 0, 0, 0})) << "known ones still answer";
}

TEST(FinsServer, MemorySizesApplyToEveryController) {
  // Area dm is 10 words for every controller, so word 10 is one past the end and the read answers
  // end code 11 03.
  finsim::FinsServer server(finsim::FinsServerOptions{32, {{sim::MemoryId::dm, 10}}, sim::localClock});
  const auto response = server.handleDatagram(request(3, 3, Bytes{1, 1, 0x82, 0, 10, 0, 0, 1}));
  EXPECT_EQ(Bytes(response->begin() + 10, response->end()), (Bytes{1, 1, 0x11, 0x03}));
}

// Runs each fault and model string through the setting parsers into options.plant. A refused
// string is a non-fatal failure that reports the reason, and the options are returned anyway. The
// TCP node-in-use result is dropped.
finsim::FinsServerOptions withSettings(const std::vector<std::string>& faults, const std::vector<std::string>& models = {}) {
  finsim::FinsServerOptions options;
  std::optional<std::uint32_t> tcpNodeInUse;
  std::string why;
  for (const std::string& f : faults) EXPECT_TRUE(finsim::addFaultSetting(f, options.plant, tcpNodeInUse, why)) << f << why;
  for (const std::string& m : models) EXPECT_TRUE(finsim::addModelSetting(m, options.plant, why)) << m << why;
  return options;
}

// A silent controller, as one switched off: nothing answered, nothing carried out.
TEST(FinsServerFaults, ASilentNodeAnswersAndCarriesOutNothingWhileOthersAnswer) {
  // The @1.8 suffix limits the fault to node 1.8. The controller for 1.8 still exists, since
  // findController returns one, but the write did not reach it: value, which starts at 1, is
  // overwritten with 0.
  finsim::FinsServer server(withSettings({"silent@1.8"}));
  EXPECT_FALSE(server.handleDatagram(request(1, 8, writeWords(5, 1))).has_value());
  EXPECT_FALSE(server.handleDatagram(request(1, 8, Bytes{6, 1})).has_value());
  std::uint16_t value = 1;
  ASSERT_TRUE(server.findController({1, 8})->peek(0x82, 5, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(server.handleDatagram(request(1, 7, readD0)).has_value());
}

// askedNode is the destination node on network 1; network and node are the source the answer must
// claim.
struct AnswerFrom {
  const char* name;
  std::string fault;
  std::uint8_t askedNode;
  std::uint8_t network, node;  // the answer's source
};

class OtherNodeAnswers : public ::testing::TestWithParam<AnswerFrom> {};

// The answer claims another source than the destination asked, with the data
// of the controller asked.
TEST_P(OtherNodeAnswers, CarryAnotherSourceNode) {
  finsim::FinsServer server(withSettings({GetParam().fault}));
  const auto response = server.handleDatagram(request(1, GetParam().askedNode, readD0, 0x80, 9));
  ASSERT_TRUE(response);
  // Only the source address changes: destination 0.9, SID 9 and the zero word read from the asked
  // controller are as usual.
  EXPECT_EQ(*response, (Bytes{0xC0, 0, 2, 0, 9, 0, GetParam().network, GetParam().node, 0, 9, 1, 1, 0, 0, 0, 0}));
}

// Without a value the answer comes from the next node, and after 254 from node 1. A value names
// the source. With @1.8, asking node 7 leaves the answer from node 7.
INSTANTIATE_TEST_SUITE_P(Cases, OtherNodeAnswers,
                         ::testing::Values(AnswerFrom{"TheNextNode", "other-node", 7, 1, 8},
                                           AnswerFrom{"After254Node1", "other-node", 254, 1, 1},
                                           AnswerFrom{"AGivenNode", "other-node=3.30", 7, 3, 30},
                                           AnswerFrom{"OnlyTheNodeNamed", "other-node@1.8", 7, 1, 7}),
                         [](const auto& p) { return std::string(p.param.name); });

// answerPort returns the port to answer from for a datagram, given the port it came in on.
// other-port without a value gives that port plus one (5001), a value gives that port (4000), and
// node 7 without the fault keeps 5000.
TEST(FinsServerFaults, AnOtherPortNodeIsAnsweredOnAnotherPort) {
  finsim::FinsServer server(withSettings({"other-port@1.8", "other-port=4000@1.9"}));
  for (const std::uint8_t node : {std::uint8_t{7}, std::uint8_t{8}, std::uint8_t{9}}) server.handleDatagram(request(1, node, readD0));
  EXPECT_EQ(server.answerPort(request(1, 7, readD0), 5000), 5000);
  EXPECT_EQ(server.answerPort(request(1, 8, readD0), 5000), 5001);
  EXPECT_EQ(server.answerPort(request(1, 9, readD0), 5000), 4000);
}

// The units a plant has besides controllers, each as it answers: one request
// to a node and the response text (command, end code, data), or no answer.
struct UnitExchange {
  std::uint8_t node;
  Bytes text;
  std::optional<Bytes> answer;       // none: nothing is answered
  std::uint8_t fromNode = 0;         // the answer's source node; 0: the node asked
};

struct UnitCase {
  const char* name;
  std::vector<std::string> faults;
  std::vector<UnitExchange> exchanges;  // in this order, on one server
};

// Prints only the case name, so failure messages do not dump every exchange's bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class PlantUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(PlantUnits, AnswerAsTheUnitDoes) {
  finsim::FinsServer server(withSettings(GetParam().faults));
  for (const UnitExchange& x : GetParam().exchanges) {
    // Every exchange uses SID 5, which the header check below expects back.
    const auto response = server.handleDatagram(request(1, x.node, x.text, 0x80, 5));
    ASSERT_EQ(response.has_value(), x.answer.has_value()) << "node " << int{x.node};
    if (!response) continue;
    const std::uint8_t from = x.fromNode != 0 ? x.fromNode : x.node;
    // The answer's header must be the usual swapped one, with the source node as the case names
    // it.
    EXPECT_EQ(Bytes(response->begin(), response->begin() + 10), (Bytes{0xC0, 0, 2, 0, 9, 0, 1, from, 0, 5}))
        << "node " << int{x.node};
    EXPECT_EQ(Bytes(response->begin() + 10, response->end()), *x.answer) << "node " << int{x.node};
  }
}

const Bytes readCio0{1, 1, 0x80, 0, 0, 0, 0, 1};
// The DmAlone answer to 05 01: its command code with end code 04 02.
const Bytes notSupported05{5, 1, 0x04, 0x02};

// NoControllerData leaves 05 01 and 06 01 unanswered while memory reads still work.
// OwnNodeForNode0 writes through node 17 and reads the same 0x1201 through node 0. With @2.0 the
// own-node setting applies only on network 2, so node 0 on network 1 answers as itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantUnits,
    ::testing::Values(
        // DM is read and written; every other area, and 05 01, 06 01 and 07 01, are 04 02.
        UnitCase{"DmAlone",
                 {"dm-alone@1.8"},
                 {{8, writeWords(3, 1), Bytes{1, 2, 0, 0}},
                  {8, Bytes{1, 1, 0x82, 0, 3, 0, 0, 1}, Bytes{1, 1, 0, 0, 0x12, 0x01}},
                  {8, readCio0, Bytes{1, 1, 0x04, 0x02}},
                  {8, Bytes{1, 1, 0xB0, 0, 0, 0, 0, 1}, Bytes{1, 1, 0x04, 0x02}},
                  {8, writeWords(3, 1, 0x80), Bytes{1, 2, 0x04, 0x02}},
                  {8, Bytes{1, 4, 0x82, 0, 3, 0}, Bytes{1, 4, 0x04, 0x02}},
                  {8, Bytes{5, 1, 0}, notSupported05},
                  {8, Bytes{6, 1}, Bytes{6, 1, 0x04, 0x02}},
                  {8, Bytes{7, 1}, Bytes{7, 1, 0x04, 0x02}},
                  {7, readCio0, Bytes{1, 1, 0, 0, 0, 0}}}},
        UnitCase{"NoControllerData",
                 {"no-controller-data@1.8"},
                 {{8, Bytes{5, 1, 0}, std::nullopt},
                  {8, Bytes{6, 1}, std::nullopt},
                  {8, readD0, Bytes{1, 1, 0, 0, 0, 0}},
                  {8, readCio0, Bytes{1, 1, 0, 0, 0, 0}}}},
        // Node 0 is served by node 17, whose memory it reaches, and answered from 17; other nodes are as asked.
        UnitCase{"OwnNodeForNode0",
                 {"own-node=17"},
                 {{17, writeWords(0, 1), Bytes{1, 2, 0, 0}},
                  {0, readD0, Bytes{1, 1, 0, 0, 0x12, 0x01}, 17},
                  {7, readD0, Bytes{1, 1, 0, 0, 0, 0}}}},
        UnitCase{"OwnNodeOfOneNetwork",
                 {"own-node=17@2.0"},
                 {{0, readD0, Bytes{1, 1, 0, 0, 0, 0}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Each string is refused with a non-empty reason: own-node needs a node, 0 and 255 are out of
// range, and the two value-taking forms of dm-alone and no-controller-data are refused.
TEST(Plant, OwnNodeTakesANodeOfTheNetwork) {
  finsim::Plant plant;
  std::optional<std::uint32_t> tcp;
  for (const char* bad : {"own-node", "own-node=0", "own-node=255", "dm-alone=1", "no-controller-data=x"}) {
    std::string why;
    EXPECT_FALSE(finsim::addFaultSetting(bad, plant, tcp, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

// Settings for one node count after those for every node, whatever their order.
TEST(Plant, SettingsForOneNodeComeAfterThoseForEveryNode) {
  finsim::Plant plant;
  std::string why;
  std::optional<std::uint32_t> tcp;
  ASSERT_TRUE(finsim::addModeSetting("program@1.8", plant, why));
  ASSERT_TRUE(finsim::addModeSetting("run", plant, why));
  ASSERT_TRUE(finsim::addModelSetting("cs:LINE 3@1.8", plant, why));
  ASSERT_TRUE(finsim::addFaultSetting("fatal-error=0x8000", plant, tcp, why));
  ASSERT_TRUE(finsim::addFaultSetting("fatal-error=0@1.8", plant, tcp, why));
  ASSERT_TRUE(finsim::addStatusSetting("0x05", plant, why));
  ASSERT_TRUE(finsim::addStatusSetting("0x85@1.8", plant, why));
  const finsim::NodeProfile seven = plant.profileFor({1, 7});
  const finsim::NodeProfile eight = plant.profileFor({1, 8});
  EXPECT_EQ(seven.controller.mode, sim::RunMode::run);
  EXPECT_EQ(eight.controller.mode, sim::RunMode::program);
  EXPECT_EQ(seven.controller.model, sim::ModelId::cv);
  EXPECT_EQ(eight.controller.model, sim::ModelId::cs);
  EXPECT_EQ(eight.controller.nameReported(), "LINE 3");
  EXPECT_EQ(seven.controller.fatalErrors, 0x8000);
  EXPECT_EQ(eight.controller.fatalErrors, 0);
  EXPECT_EQ(seven.controller.statusReported(), 0x05);
  EXPECT_EQ(eight.controller.statusReported(), 0x85);
  EXPECT_FALSE(tcp.has_value());
}

// Both read word 10 of area 0x80. The cs node answers end code 11 01, and the default cv node
// answers the zero word.
TEST(FinsServerFaults, ACsNodeRefusesTheDriversCioWhileACvNodeServesIt) {
  finsim::FinsServer server(withSettings({}, {"cs@1.8"}));
  const Bytes readCio{1, 1, 0x80, 0, 10, 0, 0, 1};
  const auto cs = server.handleDatagram(request(1, 8, readCio));
  const auto cv = server.handleDatagram(request(1, 7, readCio));
  EXPECT_EQ(Bytes(cs->begin() + 10, cs->end()), (Bytes{1, 1, 0x11, 0x01}));
  EXPECT_EQ(Bytes(cv->begin() + 10, cv->end()), (Bytes{1, 1, 0, 0, 0, 0}));
}

// A CS/CJ-mode client's 0x98 word 6 is the current bank's word 6, E6 in
// finsim's files, on a cs node; the driver reaches that word at 0xE006 on a cv node.
TEST(FinsServerFaults, TheCurrentEmBankWordOfAMemoryFileIsTheOneEachModelsClientsAddress) {
  finsim::FinsServer server(withSettings({}, {"cs@1.8"}));
  // Each line gives a node, a location, a type and a value. 4660 is 0x1234 and 4661 is 0x1235,
  // which are the words expected below.
  std::istringstream file("1.8 E6 u16 4660\n1.7 E6 u16 4661\n");  // "E6 4660" would be bank 6 word 4660
  std::string error;
  ASSERT_TRUE(finsim::loadMemoryFile(file, "mem.txt", server, error)) << error;
  // Reads one word of area 0x98 at address from node 1.node and returns the response text after
  // the 10-byte header. It assumes an answer comes.
  const auto read = [&](std::uint8_t node, std::uint16_t address) {
    const auto reply = server.handleDatagram(
        request(1, node, Bytes{1, 1, 0x98, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), 0, 0, 1}));
    return Bytes(reply->begin() + 10, reply->end());
  };
  EXPECT_EQ(read(8, 6), (Bytes{1, 1, 0, 0, 0x12, 0x34}));
  EXPECT_EQ(read(8, 0xE006), (Bytes{1, 1, 0x11, 0x03})) << "past the bank's 32768 words";
  EXPECT_EQ(read(7, 0xE006), (Bytes{1, 1, 0, 0, 0x12, 0x35}));
}

// --area with an area code sizes every memory the code reaches: for 0x80 in
// the cv model, CIO and the LR, H, AR, G and A words laid out in it.
TEST(FinsServer, AreaSizeOfTheCioCodeSizesEveryMemoryItReaches) {
  // The sizes parsed from the command line go into a server with a cap of 32.
  const finsim::CommandLine line = finsim::parseCommandLine({"--area=0x80=10"});
  ASSERT_EQ(line.outcome, finsim::CommandLine::Outcome::run) << line.text;
  finsim::FinsServer server(finsim::FinsServerOptions{32, line.options.memorySizes, sim::localClock});
  // Each address is the last word of a 10-word range starting at 0, 1000, 1064 or 2816. Its read
  // answers zero and the word after it answers end code 11 03.
  for (const std::uint16_t address : {std::uint16_t{9}, std::uint16_t{1009}, std::uint16_t{1073}, std::uint16_t{2825}}) {
    const auto inside = server.handleDatagram(request(1, 7, Bytes{1, 1, 0x80, static_cast<std::uint8_t>(address >> 8),
                                                                   static_cast<std::uint8_t>(address), 0, 0, 1}));
    EXPECT_EQ(Bytes(inside->begin() + 10, inside->end()), (Bytes{1, 1, 0, 0, 0, 0})) << address;
    const auto next = static_cast<std::uint16_t>(address + 1);
    const auto outside = server.handleDatagram(
        request(1, 7, Bytes{1, 1, 0x80, static_cast<std::uint8_t>(next >> 8), static_cast<std::uint8_t>(next), 0, 0, 1}));
    EXPECT_EQ(Bytes(outside->begin() + 10, outside->end()), (Bytes{1, 1, 0x11, 0x03})) << next;
  }
}

TEST(PagedMemory, AWriteAllocatesOnePageAndZerosNone) {
  // Writing zero allocates nothing. The writes of 7 at 65535 and 8 at 65280 share one page, and
  // word 0 still reads zero.
  sim::PagedMemory memory(65536);
  memory.write(65535, 0);
  EXPECT_EQ(memory.allocatedPages(), 0u);
  memory.write(65535, 7);
  memory.write(65280, 8);
  EXPECT_EQ(memory.allocatedPages(), 1u);
  EXPECT_EQ(memory.read(65535), 7);
  EXPECT_EQ(memory.read(0), 0);
}

// After narrowing to 290, two pages stay allocated, yet once widened again words 300 and 600 read
// zero. The values past the narrowed end are cleared, not just hidden.
TEST(PagedMemory, NarrowingForgetsTheValuesPastTheEnd) {
  sim::PagedMemory memory(1000);
  memory.write(5, 1);
  memory.write(300, 2);
  memory.write(600, 3);
  memory.resize(290);
  EXPECT_EQ(memory.allocatedPages(), 2u);
  memory.resize(1000);
  EXPECT_EQ(memory.read(5), 1);
  EXPECT_EQ(memory.read(300), 0);
  EXPECT_EQ(memory.read(600), 0);
}

// The fuzzing finding: many small writes to many destinations. Controllers
// stop at the cap and each write costs at most the pages it touches.
TEST(FinsServer, MemoryStaysBoundedUnderWritesToManyDestinations) {
  finsim::FinsServer server;
  std::size_t pagesTouched = 0;
  for (int k = 0; k < 1800; ++k) {
    // Nodes come in the order 0, 1, 2 and so on, so the controllers made before the cap is hit are
    // exactly those of the nodes below the cap. Only their writes are counted.
    const auto node = static_cast<std::uint8_t>(k % 100);
    const auto address = static_cast<std::uint16_t>((k * 2579) % 32000);
    server.handleDatagram(request(1, node, writeWords(address, 4)));
    if (node < finsim::FinsServerOptions::defaultMaxControllers) pagesTouched += 2;  // a run may cross a page end
  }
  EXPECT_EQ(server.controllerCount(), finsim::FinsServerOptions::defaultMaxControllers);
  EXPECT_LE(server.allocatedPages(), pagesTouched);
  // Bounds the bytes held: at most 1800 writes × 2 pages × 512 bytes, which is 1,843,200.
  EXPECT_LE(server.allocatedPages() * sizeof(sim::PagedMemory::Page), 1800u * 2 * 512);
}

// Every controller filled to the brim still costs only its own memories.
TEST(FinsServer, AFullControllerHoldsNoMoreThanItsAreas) {
  // With a cap of 1 there is one controller, and every word of every memory is then written with a
  // nonzero value.
  finsim::FinsServer server(finsim::FinsServerOptions{1, {}, sim::localClock});
  std::size_t values = 0;
  for (std::size_t m = 0; m < sim::memoryCount; ++m) values += sim::memoryInfo(static_cast<sim::MemoryId>(m)).defaultSize;
  sim::SimulatedController* c = server.controllerAt({0, 1});
  for (std::size_t m = 0; m < sim::memoryCount; ++m) {
    sim::PagedMemory& memory = c->memory()[static_cast<sim::MemoryId>(m)];
    for (std::uint32_t k = 0; k < memory.size(); ++k) memory.write(k, 1);
  }
  // Each memory may add one partly filled page on top of its whole pages, hence the added
  // memoryCount.
  EXPECT_LE(server.allocatedPages(), values / sim::PagedMemory::pageValues + sim::memoryCount);
}

// Random datagrams built around the served command codes and area codes:
// each is answered exactly when it is a request, with the request's SID and
// command code, and a good request is answered after every one of them.
TEST(FinsServer, AnswersEveryRequestAndNothingElseWhateverTheBytes) {
  // The fixed seed makes the 5000 datagrams the same on every run.
  std::mt19937 random(20240611);
  const auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
  const std::uint8_t commands[][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {5, 1}, {6, 1}, {7, 1}, {4, 1}};
  const std::uint8_t areas[] = {0x82, 0x02, 0x30, 0x09, 0x01, 0x81, 0x89, 0x98, 0x0A, 0xDC, 0xBC, 0xA5, 0x42};
  finsim::FinsServer server(finsim::FinsServerOptions{4, {}, sim::localClock});
  for (int k = 0; k < 5000; ++k) {
    Bytes text;
    // About one in 40 texts is 2000 to 2007 bytes, straddling the 2002-byte limit on the text. The
    // rest are 0 to 23 bytes.
    const std::size_t length = random() % 40 == 0 ? 2000 + random() % 8 : random() % 24;
    const auto& command = commands[random() % 9];
    if (length >= 2) text.insert(text.end(), std::begin(command), std::end(command));
    if (length >= 3) text.push_back(areas[random() % 13]);
    while (text.size() < length) text.push_back(random() % 3 == 0 ? byte() : static_cast<std::uint8_t>(random() % 3));
    text.resize(length);
    // A quarter of the ICFs are random bytes, and the rest are 0x80 requests.
    const auto icf = static_cast<std::uint8_t>(random() % 4 == 0 ? byte() : 0x80);
    const Bytes d = request(static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(random() % 8), text, icf, byte());
    // classifyDatagram is the oracle: an answer must come exactly for the datagrams it calls
    // requests.
    const auto kind = finsim::classifyDatagram(d);
    const auto response = server.handleDatagram(d);
    ASSERT_EQ(response.has_value(), kind == finsim::DatagramKind::request) << "datagram " << k;
    if (response) {
      // Every answer carries at least the header, the command code and the end code: 10 + 2 + 2
      // bytes.
      ASSERT_GE(response->size(), 14u);
      EXPECT_EQ((*response)[9], d[9]) << "SID";
      EXPECT_EQ((*response)[10], d[10]);
      EXPECT_EQ((*response)[11], d[11]);
      EXPECT_LE(response->size(), fins::maxFrameLength);
    }
    // After each datagram, a good read to 0.0 must still be answered.
    ASSERT_TRUE(server.handleDatagram(request(0, 0, readD0)).has_value()) << "after datagram " << k;
  }
  // Networks 0 to 2 and nodes 0 to 7 make 24 destinations, yet the cap of 4 holds.
  EXPECT_LE(server.controllerCount(), 4u);
}

}  // namespace
