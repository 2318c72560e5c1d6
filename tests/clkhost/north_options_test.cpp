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
  ASSERT_TRUE(parse({"--mqtt=broker.plant:1884", "--mqtt-group=G", "--mqtt-node", "N", "--mqtt-writes=a,b", "--mqtt-primary-host=scada", "--http=8080"},
                    o, why))
      << why;
  ASSERT_EQ(o.north.mqttBrokers.size(), 1u);
  EXPECT_EQ(o.north.mqttBrokers[0].host, "broker.plant");
  EXPECT_EQ(o.north.mqttBrokers[0].port, 1884);
  EXPECT_EQ(o.north.mqttGroup, "G");
  EXPECT_EQ(o.north.mqttNode, "N");
  EXPECT_EQ(o.north.mqttWrites, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o.north.mqttPrimaryHost, "scada");
  EXPECT_TRUE(o.north.http);
  EXPECT_EQ(o.north.httpAddress, "127.0.0.1") << "a port alone listens on loopback only";
  EXPECT_EQ(o.north.httpPort, 8080);
  clkhost::Options v6;
  ASSERT_TRUE(parse({"--mqtt=[::1]", "--http=[::]:0"}, v6, why)) << why;
  ASSERT_EQ(v6.north.mqttBrokers.size(), 1u);
  EXPECT_EQ(v6.north.mqttBrokers[0].host, "::1");
  EXPECT_EQ(v6.north.mqttBrokers[0].port, 0) << "the default port, chosen by TLS or not";
  EXPECT_EQ(v6.north.httpAddress, "::");
}

// Several brokers, in the order they are tried; the last --mqtt given counts.
TEST(NorthOptions, SeveralBrokersInTheirOrder) {
  clkhost::Options o;
  std::string why;
  ASSERT_TRUE(parse({"--mqtt=old", "--mqtt=a:1884,[::1],b"}, o, why)) << why;
  ASSERT_EQ(o.north.mqttBrokers.size(), 3u);
  EXPECT_EQ(o.north.mqttBrokers[0].host, "a");
  EXPECT_EQ(o.north.mqttBrokers[0].port, 1884);
  EXPECT_EQ(o.north.mqttBrokers[1].host, "::1");
  EXPECT_EQ(o.north.mqttBrokers[1].port, 0);
  EXPECT_EQ(o.north.mqttBrokers[2].host, "b");
}

// The store: on by default with --mqtt (its file named by group and node at the start), a file, off, a bound.
TEST(NorthOptions, TheStoreItsFileAndItsBound) {
  struct Case {
    std::vector<const char*> words;
    bool off;
    const char* file;
    std::uint64_t maxBytes;
  };
  const Case cases[] = {
      {{"--mqtt=h"}, false, "", 1000000000},
      {{"--mqtt=h", "--store=/var/lib/plant/line1.store", "--store-max=500MB"}, false, "/var/lib/plant/line1.store", 500000000},
      {{"--mqtt=h", "--store-max=2GB"}, false, "", 2000000000},
      {{"--mqtt=h", "--store=off"}, true, "", 1000000000},
  };
  for (const Case& c : cases) {
    clkhost::Options o;
    std::string why;
    ASSERT_TRUE(parse(c.words, o, why)) << why;
    EXPECT_EQ(o.north.storeOff, c.off) << c.words.back();
    EXPECT_EQ(o.north.storeFile, c.file) << c.words.back();
    EXPECT_EQ(o.north.storeMaxBytes, c.maxBytes) << c.words.back();
  }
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
        BadNorth{"PortZero", {"--mqtt=h:0"}, "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"BareIpv6", {"--mqtt=::1"}, "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"EmptyBroker", {"--mqtt=a,,b"}, "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"TrailingComma", {"--mqtt=a,"}, "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"ABadPortAmongSeveral", {"--mqtt=a:1883,b:65536"}, "--mqtt needs HOST or HOST:PORT, or several separated by commas (port 1 to 65535; [::1]:1883 for IPv6)"},
        BadNorth{"HttpNoPort", {"--http=localhost"}, "--http needs PORT or ADDRESS:PORT (port 0 to 65535, 0: any free port)"},
        BadNorth{"EmptyWrite", {"--mqtt=h", "--mqtt-writes=a,,b"}, "--mqtt-writes needs tag names separated by commas"},
        BadNorth{"MqttOptionAlone", {"--mqtt-user=u"}, "the --mqtt-... options need --mqtt=HOST[:PORT]"},
        BadNorth{"PrimaryHostAlone", {"--mqtt-primary-host=scada"}, "the --mqtt-... options need --mqtt=HOST[:PORT]"},
        BadNorth{"PrimaryHostEmpty", {"--mqtt=h", "--mqtt-primary-host="}, "--mqtt-primary-host needs a value"},
        BadNorth{"StoreWithoutMqtt", {"--store=s.store"}, "--store and --store-max keep what could not go out to --mqtt: they need --mqtt=HOST[:PORT]"},
        BadNorth{"StoreEmpty", {"--mqtt=h", "--store="}, "--store needs a FILE, or off"},
        BadNorth{"StoreMaxWithoutUnit", {"--mqtt=h", "--store-max=500"}, "--store-max needs a SIZE such as 500MB or 2GB (1MB to 1000GB)"},
        BadNorth{"StoreMaxInKilobytes", {"--mqtt=h", "--store-max=500kB"}, "--store-max needs a SIZE such as 500MB or 2GB (1MB to 1000GB)"},
        BadNorth{"StoreMaxZero", {"--mqtt=h", "--store-max=0MB"}, "--store-max needs a SIZE such as 500MB or 2GB (1MB to 1000GB)"},
        BadNorth{"StoreMaxTooBig", {"--mqtt=h", "--store-max=1001GB"}, "--store-max needs a SIZE such as 500MB or 2GB (1MB to 1000GB)"},
        BadNorth{"StoreMaxOfNoStore", {"--mqtt=h", "--store=off", "--store-max=2GB"}, "--store-max bounds a store that --store=off turns off; give one"},
        BadNorth{"PasswordWithoutUser", {"--mqtt=h", "--mqtt-password-file=p"}, "--mqtt-password-file needs --mqtt-user"},
        BadNorth{"CertWithoutKey", {"--mqtt=h", "--mqtt-cafile=ca", "--mqtt-cert=c"}, "--mqtt-cert and --mqtt-key go together"},
        BadNorth{"ScanPublishes", {"--scan", "--http=1"}, "--scan publishes nothing: it takes no --mqtt or --http"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
