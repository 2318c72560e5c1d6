#include "clk/clk_config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "clk/api/clk_api.h"
#include "clk/api/clk_errors.h"
#include "tests/support/fins_responder.h"
#include "tests/clk/link_sessions.h"
#include "tests/support/hostile_text.h"
#include "tests/support/param_print.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::PrintTo;

TEST(ClkConfig, ReadsEverySetting) {
  const auto r = clk::parseClkConfig(
      "# comment\n\nbackend sim\narea 0x82 100\nopen-fail 6\nfault 1.7.0 drop\nfault 1.7.0 delay 50\r\n"
      "fault 0.0.2 stray\nfault 0.0.2 cut 3\nfault 0.0.3 end-code 1103\nfault 0.0.4 send-fail 5\n"
      "fault 0.0.5 send-result 9\n",
      "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.areaSizes.at(0x82), 100u);
  EXPECT_EQ(r.config.openFailCode, 6);
  const auto& a = r.config.faults.at(clk::Destination{1, 7, 0});
  EXPECT_TRUE(a.drop);
  EXPECT_EQ(a.delayMs, 50);
  const auto& b = r.config.faults.at(clk::Destination{0, 0, 2});
  EXPECT_TRUE(b.stray);
  EXPECT_EQ(b.cutTo, 3);
  EXPECT_EQ(r.config.faults.at(clk::Destination{0, 0, 3}).endCode, 0x1103);
  EXPECT_EQ(r.config.faults.at(clk::Destination{0, 0, 4}).sendFailCode, 5);
  EXPECT_EQ(r.config.faults.at(clk::Destination{0, 0, 5}).sendResult, 9);
}

TEST(ClkConfig, ReadsTheBridgeSettings) {
  const auto r = clk::parseClkConfig("backend bridge\nlocal 1.9\ngateway 127.0.0.1\nnode 2.3 localhost:9700\n", "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.backend, clk::BackendKind::bridge);
  EXPECT_EQ(r.config.localNetwork, 1);
  EXPECT_EQ(r.config.localNode, 9);
  ASSERT_TRUE(r.config.gateway);
  EXPECT_EQ(r.config.gateway->host, "127.0.0.1");
  EXPECT_EQ(r.config.gateway->port, 9600);
  const auto node = r.config.nodes.at({2, 3});
  EXPECT_EQ(node.host, "localhost");
  EXPECT_EQ(node.port, 9700);
}

TEST(ClkConfig, ReadsRoutesTransportsAndRetries) {
  const auto r = clk::parseClkConfig(
      "backend bridge\ngateway tcp 192.0.2.10\nnetwork 2 via udp 192.0.2.20:9601\nnetwork 3 via gw.plant\n"
      "node 1.7 tcp 192.0.2.17:9700\nretries 3\nretry-after 120\ntcp-node 12\n",
      "f");
  ASSERT_TRUE(r.ok) << r.error;
  // A dotted address is read with its line; a name waits for the loader.
  EXPECT_EQ(r.config.gateway, (clk::Endpoint{clk::Transport::tcp, "192.0.2.10", 9600, 0xC000020A, 2}));
  EXPECT_EQ(r.config.networks.at(2), (clk::Endpoint{clk::Transport::udp, "192.0.2.20", 9601, 0xC0000214, 3}));
  EXPECT_EQ(r.config.networks.at(3), (clk::Endpoint{clk::Transport::udp, "gw.plant", 9600, std::nullopt, 4}));
  EXPECT_EQ(r.config.nodes.at({1, 7}), (clk::Endpoint{clk::Transport::tcp, "192.0.2.17", 9700, 0xC0000211, 5}));
  EXPECT_EQ(r.config.retries, 3);
  EXPECT_EQ(r.config.retryAfterMs, 120);
  EXPECT_EQ(r.config.tcpNode, 12);
}

TEST(ClkConfig, BridgeDefaultsKeepTheOldBehaviour) {
  const auto r = clk::parseClkConfig("backend bridge\ngateway 127.0.0.1\n", "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.retries, 0);
  EXPECT_EQ(r.config.gateway->transport, clk::Transport::udp);
  EXPECT_FALSE(r.config.tcpNode);
  EXPECT_FALSE(r.config.localPort) << "a port the system picks";
}

TEST(ClkConfig, ReadsTheLocalPort) {
  const auto r = clk::parseClkConfig("backend bridge\nlocal-port 9600\ngateway 127.0.0.1\n", "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.localPort, 9600);
}

// A destination that leaves three requests in a row unanswered is skipped
// for ten seconds unless the file says otherwise; demote-after 0 never skips.
TEST(ClkConfig, ReadsTheDemotionSettingsAndTheirDefaults) {
  const auto defaults = clk::parseClkConfig("backend bridge\ngateway 127.0.0.1\n", "f");
  ASSERT_TRUE(defaults.ok) << defaults.error;
  EXPECT_EQ(defaults.config.demoteAfter, 3u);
  EXPECT_EQ(defaults.config.demoteForMs, 10000);
  const auto set = clk::parseClkConfig("backend bridge\ngateway 127.0.0.1\ndemote-after 5\ndemote-for 60000\n", "f");
  ASSERT_TRUE(set.ok) << set.error;
  EXPECT_EQ(set.config.demoteAfter, 5u);
  EXPECT_EQ(set.config.demoteForMs, 60000);
  const auto off = clk::parseClkConfig("backend bridge\ngateway 127.0.0.1\ndemote-after 0\n", "f");
  ASSERT_TRUE(off.ok) << off.error;
  EXPECT_EQ(off.config.demoteAfter, 0u);
}

// Files as people write them: a byte-order mark from a Windows editor, CR LF
// line ends, remarks after a setting. Each gives the same gateway.
struct WrittenCase {
  const char* name;
  const char* text;
};

class FileAsWritten : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(FileAsWritten, GivesTheSameSettingsAsThePlainFile) {
  const auto r = clk::parseClkConfig(GetParam().text, "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.backend, clk::BackendKind::bridge);
  EXPECT_EQ(r.config.gateway, (clk::Endpoint{clk::Transport::udp, "10.0.0.5", 9600, 0x0A000005, 2}));
  EXPECT_EQ(r.config.retries, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileAsWritten,
    ::testing::Values(
        WrittenCase{"Plain", "backend bridge\ngateway 10.0.0.5\nretries 2\n"},
        WrittenCase{"ByteOrderMark", "\xEF\xBB\xBF" "backend bridge\ngateway 10.0.0.5\nretries 2\n"},
        WrittenCase{"CrLf", "backend bridge\r\ngateway 10.0.0.5\r\nretries 2\r\n"},
        WrittenCase{"ByteOrderMarkAndCrLf", "\xEF\xBB\xBF" "backend bridge\r\ngateway 10.0.0.5\r\nretries 2"},
        WrittenCase{"RemarkAfterEachSetting",
                    "backend bridge   # FINS to the plant\ngateway udp 10.0.0.5  # the plant's gateway\nretries 2 # twice\n"},
        WrittenCase{"RemarkRightAfterTheValue", "backend bridge#x\ngateway 10.0.0.5#gw\nretries 2\t# tab\r\n"},
        WrittenCase{"RemarkLinesIndented", "backend bridge\ngateway 10.0.0.5\n   # retries 9\n\t# x\nretries 2\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Numbers are decimal unless written with 0x: a leading zero is never octal.
struct NumberCase {
  const char* name;
  const char* line;
  std::int64_t (*read)(const clk::ClkConfig&);
  std::int64_t value;
};

class NumberInConfig : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberInConfig, IsDecimalUnless0x) {
  const auto r = clk::parseClkConfig(std::string("backend bridge\ngateway 10.0.0.1\n") + GetParam().line + "\n", "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(GetParam().read(r.config), GetParam().value);
}

std::int64_t nodesOnNetwork1(const clk::ClkConfig& c) {
  return c.nodes.empty() || c.nodes.begin()->first.first != 1 ? -1 : c.nodes.begin()->first.second;
}
std::int64_t firstNetwork(const clk::ClkConfig& c) { return c.networks.empty() ? -1 : c.networks.begin()->first; }
std::int64_t localNode(const clk::ClkConfig& c) { return c.localNode; }
std::int64_t retries(const clk::ClkConfig& c) { return c.retries; }
std::int64_t tcpNode(const clk::ClkConfig& c) { return c.tcpNode.value_or(0); }
std::int64_t demoteAfter(const clk::ClkConfig& c) { return c.demoteAfter; }
std::int64_t demoteFor(const clk::ClkConfig& c) { return c.demoteForMs; }
std::int64_t localPort(const clk::ClkConfig& c) { return c.localPort.value_or(0); }
std::int64_t nodePort(const clk::ClkConfig& c) { return c.nodes.empty() ? -1 : c.nodes.begin()->second.port; }
std::int64_t nodeAddress(const clk::ClkConfig& c) {
  return c.nodes.empty() ? -1 : std::int64_t{c.nodes.begin()->second.address.value_or(0)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberInConfig,
    ::testing::Values(NumberCase{"NodeWithLeadingZero", "node 1.010 192.0.2.8", nodesOnNetwork1, 10},
                      NumberCase{"NodeInHex", "node 1.0x10 192.0.2.8", nodesOnNetwork1, 16},
                      NumberCase{"NetworkWithLeadingZero", "network 010 via 192.0.2.8", firstNetwork, 10},
                      NumberCase{"LocalWithLeadingZero", "local 0.011", localNode, 11},
                      NumberCase{"RetriesWithLeadingZero", "retries 010", retries, 10},
                      NumberCase{"TcpNodeWithLeadingZero", "tcp-node 012", tcpNode, 12},
                      NumberCase{"DemoteAfterWithLeadingZero", "demote-after 010", demoteAfter, 10},
                      NumberCase{"DemoteForInHex", "demote-for 0x100", demoteFor, 256},
                      NumberCase{"PortWithLeadingZero", "node 1.2 192.0.2.8:09600", nodePort, 9600},
                      NumberCase{"LocalPortWithLeadingZero", "local-port 09600", localPort, 9600},
                      NumberCase{"AddressWithLeadingZeros", "node 1.2 010.000.0.012", nodeAddress, 0x0A00000C}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ClkConfig, AreaCodesAndSizesAreDecimalUnless0x) {
  const auto r = clk::parseClkConfig("area 0x82 010\narea 010 0x10\n", "f");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.areaSizes.at(0x82), 10u);
  EXPECT_EQ(r.config.areaSizes.at(10), 16u);
}

struct BadCase {
  const char* name;
  const char* text;
  const char* error;
};

class BadConfig : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadConfig, NamesTheLineAndGuessesNothing) {
  const auto r = clk::parseClkConfig(GetParam().text, "clk_lib.conf");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadConfig,
    ::testing::Values(BadCase{"UnknownSetting", "backend sim\nspeed 9\n", "clk_lib.conf:2: unknown setting 'speed'"},
                      BadCase{"UnknownBackEnd", "backend tcp\n", "clk_lib.conf:1: unknown back end 'tcp' (expected sim or bridge)"},
                      BadCase{"AddressOutOfRange", "fault 1.256.0 drop\n",
                              "clk_lib.conf:1: expected a destination network.node.unit, got '1.256.0'"},
                      BadCase{"UnknownFault", "fault 1.2.0 explode\n", "clk_lib.conf:1: unknown fault 'explode'"},
                      BadCase{"FaultWithoutItsNumber", "fault 1.2.0 delay\n", "clk_lib.conf:1: bad or missing value for fault 'delay'"},
                      BadCase{"BadNumber", "fault 1.2.0 delay soon\n", "clk_lib.conf:1: bad or missing value for fault 'delay'"},
                      BadCase{"GatewayPortOutOfRange", "backend bridge\ngateway 127.0.0.1:70000\n",
                              "clk_lib.conf:2: expected: gateway [udp|tcp] <host>[:port]"},
                      BadCase{"LocalWithUnit", "local 1.2.3\n", "clk_lib.conf:1: expected: local <network>.<node>"},
                      BadCase{"AreaWithoutSize", "area 0x82\n", "clk_lib.conf:1: expected: area <code> <size>"},
                      BadCase{"FaultWithTheBridge", "backend bridge\ngateway 127.0.0.1\nfault 1.7.0 drop\n",
                              "clk_lib.conf:3: 'fault' is for the embedded simulator only, and line 1 says 'backend bridge'"},
                      BadCase{"AreaBeforeTheBridgeLine", "area 0x82 100\nbackend bridge\ngateway 127.0.0.1\n",
                              "clk_lib.conf:1: 'area' is for the embedded simulator only, and line 2 says 'backend bridge'"},
                      BadCase{"BridgeWithoutARoute", "# nothing but\nbackend bridge\nlocal 0.9\n",
                              "clk_lib.conf:2: 'backend bridge' needs a route: a gateway, network or node line"},
                      BadCase{"BridgeSettingWithoutTheBridge", "gateway 192.0.2.10\n",
                              "clk_lib.conf:1: 'gateway' is a bridge setting, but the back end is the embedded "
                              "simulator (add 'backend bridge' or remove the line)"},
                      BadCase{"RetryAfterWithoutRetries", "backend bridge\ngateway 127.0.0.1\nretry-after 100\n",
                              "clk_lib.conf:3: 'retry-after' does nothing without 'retries <n>'"},
                      BadCase{"DemoteForWithDemotionOff", "backend bridge\ngateway 127.0.0.1\ndemote-for 5000\ndemote-after 0\n",
                              "clk_lib.conf:3: 'demote-for' does nothing with 'demote-after 0'"},
                      BadCase{"DemoteAfterOutOfRange", "backend bridge\ngateway 127.0.0.1\ndemote-after 1001\n",
                              "clk_lib.conf:3: expected: demote-after <0 to 1000, 0 for never>"},
                      BadCase{"DemoteForZero", "backend bridge\ngateway 127.0.0.1\ndemote-for 0\n",
                              "clk_lib.conf:3: expected: demote-for <milliseconds, 1 to 3600000>"},
                      BadCase{"DemotionWithTheSimulator", "demote-after 2\n",
                              "clk_lib.conf:1: 'demote-after' is a bridge setting, but the back end is the embedded "
                              "simulator (add 'backend bridge' or remove the line)"},
                      BadCase{"LocalPortZero", "backend bridge\ngateway 127.0.0.1\nlocal-port 0\n",
                              "clk_lib.conf:3: expected: local-port <port, 1 to 65535>"},
                      BadCase{"LocalPortOutOfRange", "backend bridge\ngateway 127.0.0.1\nlocal-port 65536\n",
                              "clk_lib.conf:3: expected: local-port <port, 1 to 65535>"},
                      BadCase{"LocalPortWithTheSimulator", "local-port 9600\n",
                              "clk_lib.conf:1: 'local-port' is a bridge setting, but the back end is the embedded "
                              "simulator (add 'backend bridge' or remove the line)"},
                      BadCase{"NetworkWithoutVia", "backend bridge\nnetwork 2 192.0.2.1\n",
                              "clk_lib.conf:2: expected: network <n> via [udp|tcp] <host>[:port]"},
                      BadCase{"UnknownTransport", "backend bridge\ngateway sctp 192.0.2.1\n",
                              "clk_lib.conf:2: expected: gateway [udp|tcp] <host>[:port]"},
                      BadCase{"TcpNodeOutOfRange", "backend bridge\ngateway 192.0.2.1\ntcp-node 255\n",
                              "clk_lib.conf:3: expected: tcp-node <node, 1 to 254>"},
                      BadCase{"SecondBackendLine", "backend bridge\nbackend sim\n",
                              "clk_lib.conf:2: a second 'backend' line (the first is line 1)"},
                      BadCase{"SecondGateway", "backend bridge\ngateway 192.0.2.1\n# another\ngateway tcp 192.0.2.2\n",
                              "clk_lib.conf:4: a second 'gateway' line (the first is clk_lib.conf:2)"},
                      BadCase{"SecondNetworkLineForOneNetwork",
                              "backend bridge\nnetwork 2 via 192.0.2.1\nnetwork 3 via 192.0.2.3\nnetwork 0x2 via 192.0.2.2\n",
                              "clk_lib.conf:4: a second 'network' line for network 2 (the first is clk_lib.conf:2)"},
                      BadCase{"SecondNodeLineForOneNode",
                              "backend bridge\nnode 1.7 192.0.2.1\nnode 2.7 192.0.2.1\nnode 1.07 tcp 192.0.2.2\n",
                              "clk_lib.conf:4: a second 'node' line for 1.7 (the first is clk_lib.conf:2)"},
                      BadCase{"DottedAddressOutOfRange", "backend bridge\ngateway 999.1.1.1\n",
                              "clk_lib.conf:2: '999.1.1.1' is no IPv4 address: four numbers 0 to 255, such as 192.0.2.10"},
                      BadCase{"DottedAddressOfThreeNumbers", "backend bridge\nnode 1.7 tcp 10.1.2:9600\n",
                              "clk_lib.conf:2: '10.1.2' is no IPv4 address: four numbers 0 to 255, such as 192.0.2.10"},
                      BadCase{"DottedAddressOfFiveNumbers", "backend bridge\nnetwork 2 via 10.1.2.3.4\n",
                              "clk_lib.conf:2: '10.1.2.3.4' is no IPv4 address: four numbers 0 to 255, such as 192.0.2.10"},
                      BadCase{"PortWithLeadingZeroIsDecimalNotOctal", "backend bridge\ngateway 10.0.0.1:0100000\n",
                              "clk_lib.conf:2: expected: gateway [udp|tcp] <host>[:port]"},
                      BadCase{"ARemarkDoesNotHideTheRestOfABadLine", "backend bridge\ngateway 10.0.0.1 10.0.0.2 # two\n",
                              "clk_lib.conf:2: expected: gateway [udp|tcp] <host>[:port]"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// Where clk_lib.conf is looked for, and what a file that is there but cannot be read does.
namespace {

namespace fs = std::filesystem;

class ConfigPlaces : public ::testing::Test {
 protected:
  clk::ConfigResult load(const std::string& named = "") const {
    return clk::loadClkConfig(clk::ConfigPlaces{named, program_.file(""), current_.file("")});
  }
  testsupport::TempDir program_, current_;
};

TEST_F(ConfigPlaces, NoFileAnywhereIsTheEmbeddedSimulatorWithoutAWord) {
  const auto r = load();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.config.backend, clk::BackendKind::sim);
  EXPECT_EQ(r.path, "");
  EXPECT_EQ(r.warning, "");
}

TEST_F(ConfigPlaces, TheFileBesideTheProgramIsRead) {
  program_.write("clk_lib.conf", "backend bridge\ngateway 127.0.0.1\n");
  const auto r = load();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.config.backend, clk::BackendKind::bridge);
  EXPECT_EQ(r.path, program_.file("clk_lib.conf"));
}

TEST_F(ConfigPlaces, AFolderBesideTheProgramIsAnErrorNotTheSimulator) {
  fs::create_directory(program_.path() / "clk_lib.conf");
  const auto r = load();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, program_.file("clk_lib.conf") + " is a folder, not a settings file");
}

TEST_F(ConfigPlaces, AnUnreadableFileBesideTheProgramIsAnErrorNotTheSimulator) {
  fs::create_symlink(program_.path() / "gone", program_.path() / "clk_lib.conf");
  const auto r = load();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, program_.file("clk_lib.conf") + " cannot be read (it is no regular file, or a link to nothing)");
}

TEST_F(ConfigPlaces, AFileOnlyInTheCurrentFolderIsNotReadAndNamesBothPlaces) {
  current_.write("clk_lib.conf", "backend bridge\ngateway 127.0.0.1\n");
  const auto r = load();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.config.backend, clk::BackendKind::sim);
  EXPECT_NE(r.warning.find(current_.file("clk_lib.conf")), std::string::npos) << r.warning;
  EXPECT_NE(r.warning.find(program_.file("clk_lib.conf")), std::string::npos) << r.warning;
}

TEST_F(ConfigPlaces, TheFileBesideTheProgramWinsOverTheCurrentFolderWithoutAWarning) {
  program_.write("clk_lib.conf", "backend sim\n");
  current_.write("clk_lib.conf", "nonsense\n");
  const auto r = load();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.warning, "");
}

TEST_F(ConfigPlaces, ANamedFileWinsAndMustExist) {
  program_.write("clk_lib.conf", "nonsense\n");
  current_.write("named.conf", "backend sim\n");
  EXPECT_TRUE(load(current_.file("named.conf")).ok);
  const auto missing = load(current_.file("missing.conf"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, current_.file("missing.conf") + " (named by CLK_LIB_CONF) does not exist");
}

}  // namespace

namespace {

TEST(ClkConfig, TheExampleFileParses) {
  const std::string path = std::string(TARVIK_SOURCE_DIR) + "/clk/clk_lib.conf.example";
  const auto r = clk::parseClkConfig(testsupport::readFile(path), path);
  EXPECT_TRUE(r.ok) << r.error;
}

// A line that sets the back end, as every example begins: "backend sim" or
// "backend bridge", alone or with a remark.
bool setsTheBackEnd(const std::string& line) {
  std::istringstream words(line);
  std::string verb, which, rest;
  words >> verb >> which;
  return verb == "backend" && (which == "sim" || which == "bridge") && (!(words >> rest) || rest.front() == '#');
}

// The examples of a document: from each line that sets the back end, the lines
// that follow it in the same block. A block is a run of lines that begin with
// prefix (the prefix taken off), or with fenced = true the lines between two ``` lines.
std::vector<std::string> examplesIn(const std::string& text, const std::string& prefix, bool fenced) {
  std::vector<std::string> examples;
  bool inFence = false, inExample = false;
  for (const std::string& line : testsupport::splitLines(text)) {
    if (fenced && line.starts_with("```")) {
      inFence = !inFence;
      inExample = false;
      continue;
    }
    const bool inBlock = fenced ? inFence : line.starts_with(prefix);
    const std::string content = inBlock && !fenced ? line.substr(prefix.size()) : line;
    if (!inBlock) inExample = false;
    else if (!inExample && setsTheBackEnd(content)) examples.emplace_back(), inExample = true;
    if (inExample) examples.back() += content + "\n";
  }
  return examples;
}

struct DocumentCase {
  const char* name;
  const char* file;  // from the source folder
  const char* prefix;
  bool fenced;
  std::size_t atLeast;  // examples the document holds today, so that the test cannot pass on none
};

class DocumentExamples : public ::testing::TestWithParam<DocumentCase> {};

// Every clk_lib.conf a document shows loads as it stands, remarks included.
TEST_P(DocumentExamples, EveryExampleLoads) {
  const DocumentCase& c = GetParam();
  const auto examples = examplesIn(testsupport::readFile(std::string(TARVIK_SOURCE_DIR) + "/" + c.file), c.prefix, c.fenced);
  EXPECT_GE(examples.size(), c.atLeast);
  const testsupport::TempDir dir;
  const auto anyName = [](const std::string&) -> std::optional<std::uint32_t> { return 0x0A000001; };
  for (const std::string& example : examples) {
    dir.write("clk_lib.conf", example);
    const auto r = clk::loadClkConfig(clk::ConfigPlaces{dir.file("clk_lib.conf"), "", ""}, anyName);
    EXPECT_TRUE(r.ok) << r.error << "\nin the example of " << c.file << ":\n" << example;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentExamples,
                         ::testing::Values(DocumentCase{"Readme", "README.md", "", true, 2},
                                           DocumentCase{"HostFolderDocument", "docs/host-folder.md", "", true, 2},
                                           DocumentCase{"ExampleFile", "clk/clk_lib.conf.example", "# ", false, 1},
                                           DocumentCase{"DeploymentNote", "packaging/DEPLOY.txt", "  ", false, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

// Host names are resolved once, when the file is loaded at ClkOpen, never at a
// send: a silent name server cannot hold up a request. A name without an
// address is a configuration error that names it and its line.
namespace {

class NameResolution : public ::testing::Test {
 protected:
  clk::ConfigResult load(const std::string& text) {
    dir_.write("clk_lib.conf", text);
    const auto resolve = [this](const std::string& host) -> std::optional<std::uint32_t> {
      asked_.push_back(host);
      if (host == "plc.plant") return 0x0A000007;
      if (host == "localhost") return 0x7F000001;
      return std::nullopt;
    };
    return clk::loadClkConfig(clk::ConfigPlaces{dir_.file("clk_lib.conf"), "", ""}, resolve);
  }
  testsupport::TempDir dir_;
  std::vector<std::string> asked_;
};

TEST_F(NameResolution, EachNameIsAskedOnceWhenTheFileIsLoaded) {
  const auto r = load("backend bridge\ngateway plc.plant\nnetwork 2 via tcp plc.plant:9601\nnode 1.7 localhost\n"
                      "node 1.8 localhost:9700\nnode 1.9 192.0.2.9\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(asked_, (std::vector<std::string>{"plc.plant", "localhost"})) << "a dotted address needs no name server";
  EXPECT_EQ(r.config.gateway->address, 0x0A000007u);
  EXPECT_EQ(r.config.networks.at(2).address, 0x0A000007u);
  EXPECT_EQ(r.config.nodes.at({1, 7}).address, 0x7F000001u);
  EXPECT_EQ(r.config.nodes.at({1, 8}).address, 0x7F000001u);
  EXPECT_EQ(r.config.nodes.at({1, 9}).address, 0xC0000209u);
}

TEST_F(NameResolution, ANameWithoutAnAddressIsAConfigurationErrorNamingItsLine) {
  const auto r = load("backend bridge\ngateway plc.plant\n\nnode 1.7 tcp plc.invalid:9700  # gone\n");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, dir_.file("clk_lib.conf") + ":4: the host name 'plc.invalid' does not resolve to an IPv4 address");
}

TEST_F(NameResolution, AFileWithABadLineAsksNoNameServer) {
  EXPECT_FALSE(load("backend bridge\ngateway plc.plant\nspeed 9\n").ok);
  EXPECT_TRUE(asked_.empty());
}

// Blanks and carriage returns end a word of clk_lib.conf, so the hostile bytes come at a word's end.
using ConfigLine = testsupport::QuotingLine;

class ClkConfigQuoting : public ::testing::TestWithParam<testsupport::QuotingCase> {
 protected:
  // The file loaded with a name server that knows no name.
  clk::ConfigResult load(const std::string& text) {
    dir_.write("clk_lib.conf", text);
    return clk::loadClkConfig(clk::ConfigPlaces{dir_.file("clk_lib.conf"), "", ""},
                              [](const std::string&) { return std::optional<std::uint32_t>(); });
  }
  testsupport::TempDir dir_;
};

TEST_P(ClkConfigQuoting, ShowsAWordOfTheFileEscapedAndCutInAWholeSentence) {
  const auto r = load(testsupport::lineOf(GetParam()) + "\n");
  EXPECT_FALSE(r.ok);
  testsupport::expectHarmlessSentence(r.error, std::get<0>(GetParam()).tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ClkConfigQuoting,
    ::testing::Combine(::testing::Values(ConfigLine{"BackEnd", "backend si", "", "' (expected sim or bridge)"},
                                         ConfigLine{"Setting", "speed", " 9", "unknown setting 'speed"},
                                         ConfigLine{"FaultDestination", "fault 1.2", " drop", "got '1.2"},
                                         ConfigLine{"Fault", "fault 1.2.0 ex", "", "unknown fault 'ex"},
                                         ConfigLine{"HostName", "backend bridge\ngateway plc", "",
                                                    "' does not resolve to an IPv4 address"}),
                       ::testing::ValuesIn(testsupport::hostileBytes())),
    testsupport::quotingCaseName);

TEST(ClkConfig, AnAddressOfAMegabyteIsCutInItsSentence) {
  const auto r = clk::parseClkConfig("backend bridge\ngateway 1." + std::string(testsupport::megabyte, '1') + "\n",
                                     "clk_lib.conf");
  EXPECT_FALSE(r.ok);
  testsupport::expectHarmlessSentence(r.error, " is no IPv4 address: four numbers 0 to 255");
}

struct UnreachableHostCase {
  const char* name;
  const char* host;
  const char* why;
};

class OpenWithAnUnreachableHost : public clktest::LinkSessions,
                                  public ::testing::WithParamInterface<UnreachableHostCase> {};

TEST_P(OpenWithAnUnreachableHost, FailsTheOpenWithASentenceNamingTheHostAndItsLine) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open(std::string("backend bridge\ngateway 127.0.0.1\nnode 1.7 tcp ") + GetParam().host + "\n"), CLK_ERROR);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(openError_, clk::error::badConfiguration);
  EXPECT_EQ(said, "clk_lib: " + dir_.file("clk_lib.conf") + ":3: " + GetParam().why +
                      "; the link library does not open (bad_configuration).\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenWithAnUnreachableHost,
    ::testing::Values(UnreachableHostCase{"AddressOutOfRange", "999.1.1.1",
                                          "'999.1.1.1' is no IPv4 address: four numbers 0 to 255, such as 192.0.2.10"},
                      // .invalid is reserved: no name server knows it.
                      UnreachableHostCase{"NameThatDoesNotResolve", "no-such-host.invalid",
                                          "the host name 'no-such-host.invalid' does not resolve to an IPv4 address"}),
    [](const auto& p) { return std::string(p.param.name); });

class OpenWithAName : public clktest::LinkSessions {};

TEST_F(OpenWithAName, SendsToTheAddressResolvedAtTheOpen) {
  testsupport::FinsResponder responder({});
  const std::int32_t h = open("backend bridge\ngateway localhost:" + std::to_string(responder.port()) + "\n");
  ASSERT_GT(h, 0) << "error " << openError_;
  const std::vector<std::uint8_t> read{1, 1, 0x82, 0, 0, 0, 0, 1};
  const ClkMessageHeader to{clkSendFlags, 1, 7, 0, clkKindFins};
  ASSERT_EQ(ClkSendMessage(h, &to, read.data(), static_cast<std::int32_t>(read.size())), 0);
  std::vector<std::uint8_t> got(6);
  ClkMessageHeader from{};
  ASSERT_EQ(ClkReceiveMessage(h, &from, got.data(), 6, 2000), 6);
  EXPECT_EQ(got[4] << 8 | got[5], responder.valueOf(1));
}

}  // namespace
