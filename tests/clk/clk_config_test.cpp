#include "clk/clk_config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"
#include "tests/support/param_print.h"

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
  EXPECT_EQ(r.config.gateway, (clk::Endpoint{clk::Transport::tcp, "192.0.2.10", 9600}));
  EXPECT_EQ(r.config.networks.at(2), (clk::Endpoint{clk::Transport::udp, "192.0.2.20", 9601}));
  EXPECT_EQ(r.config.networks.at(3), (clk::Endpoint{clk::Transport::udp, "gw.plant", 9600}));
  EXPECT_EQ(r.config.nodes.at({1, 7}), (clk::Endpoint{clk::Transport::tcp, "192.0.2.17", 9700}));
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
                      BadCase{"NetworkWithoutVia", "backend bridge\nnetwork 2 192.0.2.1\n",
                              "clk_lib.conf:2: expected: network <n> via [udp|tcp] <host>[:port]"},
                      BadCase{"UnknownTransport", "backend bridge\ngateway sctp 192.0.2.1\n",
                              "clk_lib.conf:2: expected: gateway [udp|tcp] <host>[:port]"},
                      BadCase{"TcpNodeOutOfRange", "backend bridge\ngateway 192.0.2.1\ntcp-node 255\n",
                              "clk_lib.conf:3: expected: tcp-node <node, 1 to 254>"},
                      BadCase{"SecondBackendLine", "backend bridge\nbackend sim\n",
                              "clk_lib.conf:2: a second 'backend' line (the first is line 1)"}),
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

}  // namespace
