// clkhost's northbound options: --mqtt..., --http.

#include <gtest/gtest.h>

#include <ostream>

#include "clkhost/options.h"

namespace {

bool parse(std::vector<const char*> words, clkhost::Options& o, std::string& why) {
  words.insert(words.begin(), "clkhost");
  return clkhost::parseOptions(static_cast<int>(words.size()), words.data(), o, why);
}

TEST(NorthOptions, MqttAndHttpEndpoints) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"--mqtt=broker.plant:1884", "--mqtt-group=G", "--mqtt-node", "N", "--mqtt-writes=a,b", "--http=8080"}, o, why))
      << why;
  EXPECT_EQ(o.north.mqttHost, "broker.plant");
  EXPECT_EQ(o.north.mqttPort, 1884);
  EXPECT_EQ(o.north.mqttGroup, "G");
  EXPECT_EQ(o.north.mqttNode, "N");
  EXPECT_EQ(o.north.mqttWrites, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.north.http);
  EXPECT_EQ(o.north.httpAddress, "127.0.0.1") << "a port alone listens on loopback only";
  EXPECT_EQ(o.north.httpPort, 8080);
  clkhost::Options v6;
  ASSERT_TRUE(parse({"--mqtt=[::1]", "--http=[::]:0"}, v6, why)) << why;
  EXPECT_EQ(v6.north.mqttHost, "::1");
  EXPECT_EQ(v6.north.mqttPort, 0) << "the default port, chosen by TLS or not";
  EXPECT_EQ(v6.north.httpAddress, "::");
}

struct BadNorth {
  const char* name;
  std::vector<const char*> words;
  const char* why;
};

void PrintTo(const BadNorth& c, std::ostream* os) { *os << c.name; }

class NorthBadOptions : public ::testing::TestWithParam<BadNorth> {};

TEST_P(NorthBadOptions, AreRefusedWithTheReason) {
  clkhost::Options o;
  std::string why;
  EXPECT_FALSE(parse(GetParam().words, o, why));
  EXPECT_EQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NorthBadOptions,
    ::testing::Values(
        BadNorth{"PortZero", {"--mqtt=h:0"}, "--mqtt needs HOST or HOST:PORT (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"BareIpv6", {"--mqtt=::1"}, "--mqtt needs HOST or HOST:PORT (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"HttpNoPort", {"--http=localhost"}, "--http needs PORT or ADDRESS:PORT (port 0 to 65535, 0: any free port)"},
        BadNorth{"EmptyWrite", {"--mqtt=h", "--mqtt-writes=a,,b"}, "--mqtt-writes needs tag names separated by commas"},
        BadNorth{"MqttOptionAlone", {"--mqtt-user=u"}, "the --mqtt-... options need --mqtt=HOST[:PORT]"},
        BadNorth{"PasswordWithoutUser", {"--mqtt=h", "--mqtt-password-file=p"}, "--mqtt-password-file needs --mqtt-user"},
        BadNorth{"CertWithoutKey", {"--mqtt=h", "--mqtt-cafile=ca", "--mqtt-cert=c"}, "--mqtt-cert and --mqtt-key go together"},
        BadNorth{"ScanPublishes", {"--scan", "--http=1"}, "--scan publishes nothing: it takes no --mqtt or --http"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
