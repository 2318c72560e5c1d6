// clkhost as a gateway, end to end with real parts: Debian's mosquitto broker
// and mosquitto_sub, the npm decoder sparkplug-payload beside ours, the
// Prometheus client's text parser, and headless Chromium. Each part missing
// skips its test with the reason; scripts/setup.sh --all installs them all.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <ostream>
#include <sstream>
#include <thread>

#include "north/sparkplug_payload.h"
#include "tests/clkhost/stage_copy.h"
#include "tests/north/north_parts.h"
#include "tests/support/finsim_process.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using north::sparkplug::DataType;
using north::sparkplug::Metric;
using north::sparkplug::Payload;
using north::sparkplug::Value;

constexpr const char* nodeProgram = "/usr/bin/node";
constexpr const char* pythonProgram = "/usr/bin/python3";
constexpr const char* chromiumProgram = "/usr/bin/chromium";

std::string missing(std::initializer_list<const char*> programs) {
  for (const char* p : programs) {
    if (!fs::exists(p)) return std::string(p) + " is missing (scripts/setup.sh --all installs it)";
  }
  return "";
}

Payload decoded(const northtest::Received& r) {
  std::string why;
  const auto p = north::sparkplug::decode(r.payload, why);
  EXPECT_TRUE(p) << r.topic << ": " << why;
  return p ? *p : Payload{};
}

bool allHistorical(const Payload& p) {
  return !p.metrics.empty() && std::all_of(p.metrics.begin(), p.metrics.end(), [](const Metric& m) { return m.isHistorical; });
}

const Metric& metric(const Payload& p, const std::string& name) {
  static const Metric none;
  const Metric* m = p.metric(name);
  EXPECT_NE(m, nullptr) << "no metric " << name;
  return m != nullptr ? *m : none;
}

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override { hosttest::copyStageFolder(dir_.path()); }

  std::vector<std::string> mqttArgs(std::uint16_t port) const {
    return {"--mqtt=127.0.0.1:" + std::to_string(port), "--mqtt-group=plant", "--mqtt-node=gw1"};
  }

  testsupport::TempDir dir_;
};

class MqttGateway : public Gateway {
 protected:
  void SetUp() override {
    const std::string why = missing({northtest::mosquittoProgram, northtest::subscribeProgram, northtest::publishProgram});
    if (!why.empty()) GTEST_SKIP() << why;
    Gateway::SetUp();
  }

  // Publishes a payload to the broker with mosquitto_pub.
  void publish(std::uint16_t port, const std::string& topic, const Payload& payload) {
    const std::vector<std::uint8_t> bytes = north::sparkplug::encode(payload);
    dir_.write("command.bin", std::string(bytes.begin(), bytes.end()));
    const auto r = testsupport::runProgram(northtest::publishProgram, {"-h", "127.0.0.1", "-p", std::to_string(port), "-t",
                                                                        topic, "-f", dir_.file("command.bin"), "-q", "1"},
                                           dir_.path(), 20);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
};

// The npm decoder's reading of every message: one JSON line a message.
std::vector<std::string> npmReading(const testsupport::TempDir& dir, const std::vector<northtest::Received>& messages) {
  std::string lines;
  for (const auto& m : messages) lines += m.topic + " " + m.hex + "\n";
  dir.write("messages.txt", lines);
  const auto r = testsupport::runProgram(nodeProgram, {std::string(TARVIK_SOURCE_DIR) + "/tests/north/peer/sparkplug_decode.js",
                                                       dir.file("messages.txt")},
                                         dir.path(), 60, {"NODE_PATH=" + std::string(TARVIK_NPM_PEER_DIR)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return testsupport::splitLines(r.out);
}

std::string npmValue(const Metric& m) {
  if (m.isNull) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&m.value)) return "\"" + std::to_string(*i) + "\"";
  if (const auto* u = std::get_if<std::uint64_t>(&m.value)) return "\"" + std::to_string(*u) + "\"";
  if (const auto* b = std::get_if<bool>(&m.value)) return *b ? "true" : "false";
  if (const auto* s = std::get_if<std::string>(&m.value)) return "\"" + *s + "\"";
  std::ostringstream d;
  d << std::get<double>(m.value);
  return d.str();
}

const char* npmType(DataType t) {
  switch (t) {
    case DataType::int16: return "Int16";
    case DataType::int64: return "Int64";
    case DataType::uint8: return "UInt8";
    case DataType::uint16: return "UInt16";
    case DataType::uint64: return "UInt64";
    case DataType::float32: return "Float";
    case DataType::boolean: return "Boolean";
    case DataType::string: return "String";
    default: return "?";
  }
}

// Every message reads the same to the npm decoder as to ours: topic, seq,
// each metric's name, type, value (null when bad) and its Quality.
void expectNpmReadsTheSame(const testsupport::TempDir& dir, const std::vector<northtest::Received>& messages) {
  if (!fs::exists(nodeProgram) || !fs::exists(std::string(TARVIK_NPM_PEER_DIR) + "/sparkplug-payload")) {
    std::cout << "[ NOTE ] the npm decoder is missing (scripts/test.sh installs it into " << TARVIK_NPM_PEER_DIR
              << "); only our decoder read the messages\n";
    GTEST_SKIP() << "npm decoder sparkplug-payload or node missing (scripts/test.sh installs it)";
  }
  const std::vector<std::string> lines = npmReading(dir, messages);
  ASSERT_EQ(lines.size(), messages.size());
  for (std::size_t k = 0; k < messages.size(); ++k) {
    const Payload ours = decoded(messages[k]);
    const std::string& theirs = lines[k];
    EXPECT_NE(theirs.find("\"topic\":\"" + messages[k].topic + "\""), std::string::npos) << theirs;
    if (ours.seq) {
      EXPECT_NE(theirs.find("\"seq\":\"" + std::to_string(*ours.seq) + "\""), std::string::npos) << theirs;
    }
    for (const Metric& m : ours.metrics) {
      const std::string head = "{\"name\":\"" + m.name + "\",\"type\":\"" + npmType(m.datatype) + "\",\"value\":" + npmValue(m);
      EXPECT_NE(theirs.find(head), std::string::npos) << "npm read " << theirs << "\nours: " << head;
      if (const auto* q = m.property("Quality")) {
        const std::string quality = "\"Quality\":{\"type\":\"Int32\",\"value\":\"" + std::to_string(std::get<std::int64_t>(q->value)) + "\"}";
        EXPECT_NE(theirs.find(quality), std::string::npos) << theirs;
      }
    }
  }
}

// Births, a write by DCMD (and one refused), data on change, and the will
// (NDEATH with the NBIRTH's bdSeq) when clkhost is killed with SIGKILL.
TEST_F(MqttGateway, BirthsDataOnChangeACommandedWriteAndTheWillOnKill) {
  northtest::Broker broker(dir_.path());
  ASSERT_TRUE(broker.ready());
  northtest::Subscriber sub(broker.port());
  ASSERT_TRUE(sub.ready());
  dir_.write("items.txt", "setpoint 0 D100\nlevel 0 D101\nspeed 1 D200 f32\n");
  std::vector<std::string> args = mqttArgs(broker.port());
  args.insert(args.end(), {"--cycles=0", "--interval=50", "--mqtt-writes=setpoint"});
  hosttest::RunningHost host(dir_.file("clkhost"), args, dir_.path());

  const auto nbirth = sub.waitFor("/NBIRTH/gw1");
  ASSERT_TRUE(nbirth) << testsupport::readFile(dir_.file("run.err"));
  const auto unit0 = sub.waitFor("/DBIRTH/gw1/unit0");
  const auto unit1 = sub.waitFor("/DBIRTH/gw1/unit1");
  ASSERT_TRUE(unit0 && unit1);
  EXPECT_EQ(nbirth->topic, "spBv1.0/plant/NBIRTH/gw1");
  const Payload birth = decoded(*nbirth);
  EXPECT_EQ(birth.seq, 0u);
  const Value bdSeq = metric(birth, "bdSeq").value;
  EXPECT_EQ(metric(decoded(*unit0), "setpoint").datatype, DataType::uint16);
  EXPECT_EQ(metric(decoded(*unit0), "setpoint").value, Value(std::uint64_t{0}));
  EXPECT_EQ(metric(decoded(*unit1), "speed").datatype, DataType::float32);

  Payload command;
  for (const char* name : {"setpoint", "level"}) {
    Metric m;
    m.name = name;
    m.datatype = DataType::uint16;
    m.value = std::uint64_t{1234};
    command.metrics.push_back(m);
  }
  publish(broker.port(), "spBv1.0/plant/DCMD/gw1/unit0", command);
  // Values read before the broker took the connection come first, flagged
  // historical: the change the write made is the first live DDATA.
  std::optional<northtest::Received> data;
  while ((data = sub.waitFor("/DDATA/gw1/unit0")) && allHistorical(decoded(*data))) {
  }
  ASSERT_TRUE(data) << testsupport::readFile(dir_.file("run.err"));
  const Payload changed = decoded(*data);
  ASSERT_EQ(changed.metrics.size(), 1u) << "only the written tag changed";
  EXPECT_EQ(changed.metrics[0].name, "setpoint");
  EXPECT_EQ(changed.metrics[0].value, Value(std::uint64_t{1234}));
  EXPECT_TRUE(host.waitForFile("run.err", "clkhost: mqtt: refused a write of level on unit0: the tag is not named by --mqtt-writes", 5000))
      << testsupport::readFile(dir_.file("run.err"));

  host.signal(SIGKILL);
  const auto death = sub.waitFor("/NDEATH/gw1");
  ASSERT_TRUE(death) << "the broker publishes the will of a client that died";
  EXPECT_EQ(metric(decoded(*death), "bdSeq").value, bdSeq);
  EXPECT_FALSE(decoded(*death).seq.has_value());
  EXPECT_EQ(host.waitForExit(5000), 1000 + SIGKILL);

  // seq: one more with every message but NDEATH, from 0 at NBIRTH.
  std::uint64_t expected = 0;
  for (const auto& m : sub.all()) {
    // NDEATH has none; the DCMD is the test's own.
    if (m.topic.find("/NDEATH/") != std::string::npos || m.topic.find("/DCMD/") != std::string::npos) continue;
    EXPECT_EQ(decoded(m).seq, expected % 256) << m.topic;
    ++expected;
  }
  expectNpmReadsTheSame(dir_, sub.all());
}

// A controller that does not answer: its tags are born bad (no value, bad
// quality, why) and it is declared dead; a clean stop publishes NDEATH.
TEST_F(MqttGateway, ASilentControllersTagsGoBadAndItIsDeclaredDead) {
  northtest::Broker broker(dir_.path());
  ASSERT_TRUE(broker.ready());
  northtest::Subscriber sub(broker.port());
  ASSERT_TRUE(sub.ready());
  dir_.write("clk_lib.conf", "fault 1.7.0 drop\n");
  dir_.write("items.txt", "live 0 D10\ndead 1 D20\n");
  std::vector<std::string> args = mqttArgs(broker.port());
  args.insert(args.end(), {"--cycles=2", "--interval=0"});
  const auto run = testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), 60);
  EXPECT_EQ(run.exitCode, 1) << run.err;

  const auto unit1 = sub.waitFor("/DBIRTH/gw1/unit1");
  ASSERT_TRUE(unit1);
  const Payload born = decoded(*unit1);
  const Metric& dead = metric(born, "dead");
  ASSERT_NE(dead.property("Quality"), nullptr);
  ASSERT_NE(dead.property("Reason"), nullptr);
  EXPECT_TRUE(dead.isNull);
  EXPECT_EQ(dead.value, Value(std::monostate{})) << "never a value for a tag that was not read";
  EXPECT_EQ(dead.property("Quality")->value, Value(std::int64_t{0}));
  const auto* reason = std::get_if<std::string>(&dead.property("Reason")->value);
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ(reason->rfind("timeout: no reply from 1.7.0 (UnitID 1)", 0), 0u) << *reason;
  ASSERT_TRUE(sub.waitFor("/DDEATH/gw1/unit1"));
  const auto death = sub.waitFor("/NDEATH/gw1");
  ASSERT_TRUE(death) << "a clean stop publishes NDEATH";
  for (const auto& m : sub.all()) {
    if (m.topic.find("/DBIRTH/gw1/unit0") == std::string::npos) continue;
    EXPECT_EQ(metric(decoded(m), "live").property("Quality")->value, Value(std::int64_t{192}));
  }
  for (const auto& m : sub.all()) EXPECT_EQ(m.topic.find("/DDATA/gw1/unit1"), std::string::npos) << "no data of a dead controller";
  expectNpmReadsTheSame(dir_, sub.all());
}

// A broker that is not there at the start: polling goes on, and the births
// go out once it is (the first connection is tried again like a lost one).
TEST_F(MqttGateway, ABrokerThatComesLaterGetsTheBirths) {
  const std::uint16_t port = northtest::freeLoopbackPort();
  std::vector<std::string> args = mqttArgs(port);
  args.insert(args.end(), {"--cycles=0", "--interval=100"});
  hosttest::RunningHost host(dir_.file("clkhost"), args, dir_.path());
  ASSERT_TRUE(host.waitForFile("run.err", "clkhost: mqtt: no connection to 127.0.0.1:" + std::to_string(port) + " yet", 15000))
      << testsupport::readFile(dir_.file("run.err"));
  ASSERT_TRUE(host.waitForOutput("cycle 2 at", 10000)) << "polling goes on without the broker";
  northtest::Broker broker(dir_.path(), port);
  ASSERT_TRUE(broker.ready());
  northtest::Subscriber sub(broker.port());
  ASSERT_TRUE(sub.ready());
  // libmosquitto tries again after 1 s, doubling up to 30 s: the broker came within the first ten.
  const auto nbirth = sub.waitFor("/NBIRTH/gw1", 30000);
  ASSERT_TRUE(nbirth) << testsupport::readFile(dir_.file("run.err"));
  EXPECT_EQ(metric(decoded(*nbirth), "bdSeq").datatype, DataType::int64);
  EXPECT_EQ(host.stop(SIGTERM, 10000), 143);
}

// About a second for the gateway, plus a request in flight; far below a keepalive.
constexpr int stopBoundMs = 5000;

// A broker that hangs with clkhost's connection open (SIGSTOP) while finsim
// changes 1,000 tags every 10 ms: each cycle has data to publish.
class HungBroker : public MqttGateway {
 protected:
  static constexpr int tagCount = 1000;

  void TearDown() override {
    if (broker_) broker_->signal(SIGCONT);  // so that it can be stopped
  }

  // Starts it all, waits for the connection, stops the broker and waits for clkhost to drop messages.
  void startAndHang() {
    std::string script, items;
    for (int k = 0; k < tagCount; ++k) {
      script += "1.7 D" + std::to_string(k) + " count 1 10\n";
      items += "t" + std::to_string(k) + " 1 D" + std::to_string(k) + "\n";
    }
    dir_.write("script.txt", script);
    dir_.write("items.txt", items);
    finsim_ = std::make_unique<testsupport::FinsimProcess>(dir_.file("finsim"), std::vector<std::string>{"--script=" + dir_.file("script.txt")});
    ASSERT_NE(finsim_->port(), 0);
    dir_.write("clk_lib.conf", "backend bridge\nnode 1.7 " + finsim_->endpoint() + "\n");
    broker_ = std::make_unique<northtest::Broker>(dir_.path());
    ASSERT_TRUE(broker_->ready());
    std::vector<std::string> args = mqttArgs(broker_->port());
    args.insert(args.end(), {"--cycles=0", "--interval=0"});
    host_ = std::make_unique<hosttest::RunningHost>(dir_.file("clkhost"), args, dir_.path());
    ASSERT_TRUE(host_->waitForFile("run.err", "clkhost: mqtt: connected to 127.0.0.1:" + std::to_string(broker_->port()) + " as clkhost-plant-gw1", 15000))
        << err();
    broker_->signal(SIGSTOP);
    ASSERT_TRUE(host_->waitForFile("run.err", "clkhost: mqtt: the broker takes no messages", 60000))
        << "the queue for a broker that takes nothing is bounded\n" << err();
  }

  std::string err() const { return testsupport::readFile(dir_.file("run.err")); }

  std::unique_ptr<testsupport::FinsimProcess> finsim_;
  std::unique_ptr<northtest::Broker> broker_;
  std::unique_ptr<hosttest::RunningHost> host_;
};

// The queue for it fills, messages are dropped and counted, and a stop still
// takes about a second instead of waiting for the keepalive.
TEST_F(HungBroker, DoesNotHoldUpTheStop) {
  ASSERT_NO_FATAL_FAILURE(startAndHang());
  EXPECT_EQ(host_->stop(SIGTERM, stopBoundMs), 143) << "no exit within " << stopBoundMs << " ms of SIGTERM\n" << err();
}

// The stop's wait for the hung broker is its documented bound: 0.7 s for
// NDEATH, 0.3 s for the disconnect, and what a cycle in flight and the exit take.
TEST_F(HungBroker, HoldsTheStopToItsWaitForNdeath) {
  constexpr int deathWaitMs = 700, disconnectWaitMs = 300;
  // A cycle of 1000 tags in flight, what waits put in the store, the exit; room
  // for a loaded machine under the sanitizers, while a wait of 3 s still shows.
  constexpr int cycleAndExitMs = 1500;
  ASSERT_NO_FATAL_FAILURE(startAndHang());
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(host_->stop(SIGTERM, stopBoundMs), 143) << err();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_NE(err().find("clkhost: mqtt: the broker did not take NDEATH in time"), std::string::npos) << err();
  EXPECT_LE(tookMs, deathWaitMs + disconnectWaitMs + cycleAndExitMs) << err();
}

// Once it takes messages again, a rebirth says what is current, since the drops left a gap in seq.
TEST_F(HungBroker, GetsARebirthOnceItTakesMessagesAgain) {
  ASSERT_NO_FATAL_FAILURE(startAndHang());
  broker_->signal(SIGCONT);
  EXPECT_TRUE(host_->waitForFile("run.err", "clkhost: mqtt: the broker takes messages again; ", 60000)) << err();
  EXPECT_EQ(host_->stop(SIGTERM, stopBoundMs), 143) << err();
}

struct SilentBrokerCase {
  const char* name;
  bool unroutable;  // else a loopback listener whose queue is full, so that the kernel drops the attempts
};

void PrintTo(const SilentBrokerCase& c, std::ostream* os) { *os << c.name; }

class SilentBroker : public Gateway, public ::testing::WithParamInterface<SilentBrokerCase> {
 protected:
  void TearDown() override {
    for (const int fd : sockets_) ::close(fd);
  }

  // A port that drops connection attempts: listening with a queue of one
  // that the test's own connections fill and nobody accepts.
  std::uint16_t droppingPort() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockets_.push_back(listener);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listener, 0) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
      return 0;
    }
    for (int k = 0; k < 3; ++k) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockets_.push_back(filler);
      (void)::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    return ntohs(at.sin_port);
  }

  std::vector<int> sockets_;
};

// An address that never answers the connection: polling goes on and a stop
// takes about a second, not until the connection attempt gives up.
TEST_P(SilentBroker, HoldsUpNeitherPollingNorTheStop) {
  std::string address = "10.255.255.1:1883";
  if (!GetParam().unroutable) {
    const std::uint16_t port = droppingPort();
    ASSERT_NE(port, 0);
    address = "127.0.0.1:" + std::to_string(port);
  }
  hosttest::RunningHost host(dir_.file("clkhost"), {"--mqtt=" + address, "--cycles=0", "--interval=100"}, dir_.path());
  const bool polling = host.waitForOutput("cycle 2 at", 20000);
  const int exit = host.stop(SIGTERM, stopBoundMs);
  EXPECT_TRUE(polling) << testsupport::readFile(dir_.file("run.err"));
  EXPECT_EQ(exit, 143) << "no exit within " << stopBoundMs << " ms of SIGTERM\n" << testsupport::readFile(dir_.file("run.err"));
}

INSTANTIATE_TEST_SUITE_P(Addresses, SilentBroker,
                         ::testing::Values(SilentBrokerCase{"PortThatDropsConnectionAttempts", false},
                                           SilentBrokerCase{"UnroutableAddress", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Two gateways with one group and node id share a client id: the broker
// drops each for the other in turn, and each says the likely cause.
TEST_F(MqttGateway, TwoGatewaysWithOneClientIdAreToldWhyTheBrokerDropsThem) {
  northtest::Broker broker(dir_.path());
  ASSERT_TRUE(broker.ready());
  testsupport::TempDir other;
  hosttest::copyStageFolder(other.path());
  std::vector<std::string> args = mqttArgs(broker.port());
  args.insert(args.end(), {"--cycles=0", "--interval=100"});
  hosttest::RunningHost first(dir_.file("clkhost"), args, dir_.path());
  ASSERT_TRUE(first.waitForFile("run.err", "clkhost: mqtt: connected to", 15000)) << testsupport::readFile(dir_.file("run.err"));
  hosttest::RunningHost second(other.file("clkhost"), args, other.path());
  const std::string cause = "likely another client connects with the client id clkhost-plant-gw1";
  EXPECT_TRUE(first.waitForFile("run.err", "clkhost: mqtt: lost the connection to 127.0.0.1:" + std::to_string(broker.port()), 15000))
      << testsupport::readFile(dir_.file("run.err"));
  EXPECT_TRUE(first.waitForFile("run.err", cause, 30000) || second.waitForFile("run.err", cause, 1000))
      << testsupport::readFile(dir_.file("run.err")) << "\n" << testsupport::readFile(other.file("run.err"));
  EXPECT_EQ(second.stop(SIGTERM, stopBoundMs), 143);
  EXPECT_EQ(first.stop(SIGTERM, stopBoundMs), 143);
}

// A value as clkhost read it (its CSV) and as a subscriber received it.
struct ReadValue {
  std::string tag;
  std::int64_t timeMs = 0;
  std::string value;
  bool operator<(const ReadValue& o) const { return std::tie(tag, timeMs, value) < std::tie(o.tag, o.timeMs, o.value); }
};

// The bdSeq of each NBIRTH among the messages, in the order they came.
std::vector<std::int64_t> birthSeqs(const std::vector<northtest::Received>& messages) {
  std::vector<std::int64_t> seqs;
  for (const auto& m : messages) {
    if (m.topic.find("/NBIRTH/") == std::string::npos) continue;
    const Payload birth = decoded(m);
    if (const auto* bdSeq = std::get_if<std::int64_t>(&metric(birth, "bdSeq").value)) seqs.push_back(*bdSeq);
  }
  return seqs;
}

// Every change of a tag's value in clkhost's CSV: its first value, then each that differs from the row before.
std::vector<ReadValue> changesRead(const std::string& csv) {
  const std::vector<std::string> lines = testsupport::splitLines(csv);
  std::vector<ReadValue> out;
  if (lines.empty()) return out;
  const auto fields = [](const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) f.push_back(cell);
    if (!line.empty() && line.back() == ',') f.push_back("");
    return f;
  };
  const std::vector<std::string> header = fields(lines[0]);
  std::map<std::string, std::string> last;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::vector<std::string> row = fields(lines[k]);
    if (row.size() != header.size()) continue;  // a row cut short by a kill
    for (std::size_t c = 3; c + 1 < header.size(); ++c) {
      const auto seen = last.find(header[c]);
      if (seen != last.end() && seen->second == row[c]) continue;
      last[header[c]] = row[c];
      out.push_back({header[c], std::stoll(row[1]), row[c]});
    }
  }
  return out;
}

struct ValuesReceived {
  std::set<ReadValue> all;                                 // live, born or historical
  std::map<std::string, std::vector<std::int64_t>> pastTimes;  // each tag's historical times, as they came
  std::size_t historical = 0;
};

// What the subscribers received, each on its own (a subscriber may outlive its broker and see the next one's too).
ValuesReceived valuesReceived(const std::vector<std::vector<northtest::Received>>& subscribers) {
  ValuesReceived r;
  for (std::size_t k = 0; k < subscribers.size(); ++k) {
    for (const auto& m : subscribers[k]) {
    if (m.topic.find("/DDATA/") == std::string::npos && m.topic.find("/DBIRTH/") == std::string::npos) continue;
    for (const Metric& metric : decoded(m).metrics) {
      const auto* v = std::get_if<std::uint64_t>(&metric.value);
      if (v == nullptr || !metric.timestamp || metric.name.rfind("Device Info/", 0) == 0) continue;
      const auto at = static_cast<std::int64_t>(*metric.timestamp);
      r.all.insert({metric.name, at, std::to_string(*v)});
      if (!metric.isHistorical) continue;
      ++r.historical;
      r.pastTimes["subscriber " + std::to_string(k) + ": " + metric.name].push_back(at);
    }
    }
  }
  return r;
}

// Every change clkhost read reached the subscribers, live or historical; the historical ones of each tag in time order.
void expectEveryChangeArrived(const std::vector<ReadValue>& read, const ValuesReceived& received) {
  std::size_t missing = 0;
  for (const ReadValue& v : read) {
    if (received.all.count(v) != 0) continue;
    if (++missing <= 10) ADD_FAILURE() << "never arrived: " << v.tag << " = " << v.value << " read at " << v.timeMs;
  }
  EXPECT_EQ(missing, 0u) << "of " << read.size() << " changes read";
  for (const auto& [tag, times] : received.pastTimes) {
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << tag << ": historical values out of time order";
  }
}

// finsim's tags change every 50 ms, clkhost polls them every 50 ms into its
// CSV and publishes to a broker that goes away for a second or two.
class StoreAndForward : public MqttGateway {
 protected:
  static constexpr int tagCount = 8;

  void SetUp() override {
    MqttGateway::SetUp();
    if (IsSkipped()) return;
    std::string script, items;
    for (int k = 0; k < tagCount; ++k) {
      script += "1.7 D" + std::to_string(k) + " count 1 50\n";
      items += "t" + std::to_string(k) + " 1 D" + std::to_string(k) + "\n";
    }
    dir_.write("script.txt", script);
    dir_.write("items.txt", items);
    finsim_ = std::make_unique<testsupport::FinsimProcess>(dir_.file("finsim"), std::vector<std::string>{"--script=" + dir_.file("script.txt")});
    ASSERT_NE(finsim_->port(), 0);
    dir_.write("clk_lib.conf", "backend bridge\nnode 1.7 " + finsim_->endpoint() + "\n");
    port_ = northtest::freeLoopbackPort();
    startBroker();
  }

  void startBroker() {
    broker_ = std::make_unique<northtest::Broker>(dir_.path(), port_);
    ASSERT_TRUE(broker_->ready());
    subscribers_.push_back(std::make_unique<northtest::Subscriber>(port_));
    ASSERT_TRUE(subscribers_.back()->ready());
  }

  void killBroker() {
    broker_->signal(SIGKILL);
    subscribers_.back()->waitFor("/never", 300);  // what came before it went
  }

  std::unique_ptr<hosttest::RunningHost> startHost(const std::string& csv, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = mqttArgs(port_);
    args.insert(args.end(), {"--cycles=0", "--interval=50", "--csv=" + csv});
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<hosttest::RunningHost>(dir_.file("clkhost"), args, dir_.path());
  }

  std::vector<std::vector<northtest::Received>> everythingReceived() {
    std::vector<std::vector<northtest::Received>> all;
    for (auto& sub : subscribers_) {
      sub->waitFor("/never", 500);
      all.push_back(sub->all());
    }
    return all;
  }

  std::string err() const { return testsupport::readFile(dir_.file("run.err")); }

  // True once standard error holds the text count times, waiting at most timeoutMs.
  bool waitForErr(const std::string& text, std::size_t count, int timeoutMs) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
      const std::string all = err();
      std::size_t seen = 0;
      for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  // Publishes the primary host's STATE (retained, as a host does, unless said otherwise) with mosquitto_pub.
  void publishStatePayload(const std::string& payload, bool retained = true, std::uint16_t port = 0) {
    std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(port != 0 ? port : port_), "-t", "spBv1.0/STATE/scada",
                                  "-m", payload, "-q", "1"};
    if (retained) args.push_back("-r");
    const auto r = testsupport::runProgram(northtest::publishProgram, args, dir_.path(), 20);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  void publishState(bool online, std::uint64_t timestampMs, bool retained = true, std::uint16_t port = 0) {
    publishStatePayload(std::string("{\"online\":") + (online ? "true" : "false") + ",\"timestamp\":" + std::to_string(timestampMs) + "}",
                        retained, port);
  }

  // A second broker beside the first, with its subscriber (subscribers_[1]).
  void startSecondBroker() {
    secondPort_ = northtest::freeLoopbackPort();
    secondBroker_ = std::make_unique<northtest::Broker>(dir_.path(), secondPort_);
    ASSERT_TRUE(secondBroker_->ready());
    subscribers_.push_back(std::make_unique<northtest::Subscriber>(secondPort_));
    ASSERT_TRUE(subscribers_.back()->ready());
  }

  std::unique_ptr<testsupport::FinsimProcess> finsim_;
  std::uint16_t port_ = 0;
  std::unique_ptr<northtest::Broker> broker_;
  std::uint16_t secondPort_ = 0;
  std::unique_ptr<northtest::Broker> secondBroker_;
  std::vector<std::unique_ptr<northtest::Subscriber>> subscribers_;
};

constexpr const char* storingStarted = "clkhost: store: values that cannot go out to the broker are kept in the store";
constexpr const char* storeEmptied = "is empty again: every value kept in it has gone out";

// The broker killed and started again: what was read meanwhile waits in the
// store and goes out after the births, flagged historical. A second proves the
// rules; a longer outage is measured with TARVIK_OUTAGE_MS (12000: a broker's restart).
TEST_F(StoreAndForward, ABrokerKilledAndStartedAgainLosesNoValue) {
  const char* asked = std::getenv("TARVIK_OUTAGE_MS");
  const int outageMs = asked != nullptr ? std::atoi(asked) : 1000;
  auto host = startHost("values.csv");
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 15000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  killBroker();
  ASSERT_TRUE(host->waitForFile("run.err", storingStarted, 5000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(outageMs));
  ASSERT_NO_FATAL_FAILURE(startBroker());
  ASSERT_TRUE(host->waitForFile("run.err", storeEmptied, 15000 + outageMs)) << err();
  EXPECT_EQ(host->stop(SIGTERM, stopBoundMs), 143) << err();

  const ValuesReceived received = valuesReceived(everythingReceived());
  const std::vector<ReadValue> read = changesRead(dir_.read("values.csv"));
  EXPECT_GT(received.historical, 0u);
  expectEveryChangeArrived(read, received);
  std::cout << "[ NOTE ] outage " << outageMs << " ms: " << read.size() << " changes read, " << received.historical
            << " historical values received\n";
  if (HasFailure()) std::cout << err();
}

// A broker silent (SIGSTOP: the connection open, nothing acknowledged), then
// killed: what was published into the silence is sent again as historical.
TEST_F(StoreAndForward, WhatWasSentIntoASilenceIsSentAgainWhenTheBrokerTurnsOutDead) {
  auto host = startHost("values.csv");
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 15000)) << err();
  subscribers_.back()->waitFor("/never", 300);
  broker_->signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(err().find(storingStarted), std::string::npos) << "a silence alone stores nothing yet\n" << err();
  killBroker();
  ASSERT_TRUE(host->waitForFile("run.err", storingStarted, 5000)) << err();
  ASSERT_NO_FATAL_FAILURE(startBroker());
  ASSERT_TRUE(host->waitForFile("run.err", storeEmptied, 15000)) << err();
  EXPECT_EQ(host->stop(SIGTERM, stopBoundMs), 143) << err();

  const ValuesReceived received = valuesReceived(everythingReceived());
  EXPECT_GT(received.historical, 0u);
  expectEveryChangeArrived(changesRead(dir_.read("values.csv")), received);
}

// clkhost killed (SIGKILL) while the broker is away: the next clkhost on the
// same store sends what the first one stored, after its births.
TEST_F(StoreAndForward, AClkhostKilledDuringAnOutageLeavesItsValuesToTheNext) {
  auto first = startHost("first.csv");
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 15000)) << err();
  killBroker();
  ASSERT_TRUE(first->waitForFile("run.err", storingStarted, 5000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  first->signal(SIGKILL);
  EXPECT_EQ(first->waitForExit(5000), 1000 + SIGKILL);
  ASSERT_NO_FATAL_FAILURE(startBroker());
  auto second = startHost("second.csv");
  ASSERT_TRUE(second->waitForFile("run.err", storeEmptied, 15000)) << err();
  EXPECT_NE(err().find(" value(s) wait in clkhost-plant-gw1.store"), std::string::npos) << err();
  EXPECT_EQ(second->stop(SIGTERM, stopBoundMs), 143) << err();

  const ValuesReceived received = valuesReceived(everythingReceived());
  EXPECT_GT(received.historical, 0u);
  std::vector<ReadValue> read = changesRead(dir_.read("first.csv"));
  const std::vector<ReadValue> after = changesRead(dir_.read("second.csv"));
  read.insert(read.end(), after.begin(), after.end());
  expectEveryChangeArrived(read, received);
}

// The births each subscriber saw while the primary host was offline by its
// STATE as that subscriber received it (the latest timestamp wins, a payload
// without both members changes nothing).
std::vector<std::string> birthsWhileHostOffline(const std::vector<std::vector<northtest::Received>>& subscribers) {
  std::vector<std::string> out;
  for (const auto& messages : subscribers) {
    bool online = false;
    std::int64_t latestMs = -1;
    for (const auto& m : messages) {
      if (m.topic == "spBv1.0/STATE/scada") {
        const std::string json(m.payload.begin(), m.payload.end());
        const auto at = json.find("\"timestamp\":");
        const bool says = json.find("\"online\":true") != std::string::npos || json.find("\"online\":false") != std::string::npos;
        if (at == std::string::npos || !says) continue;
        const std::int64_t ms = std::stoll(json.substr(at + 12));
        if (ms < latestMs) continue;
        latestMs = ms;
        online = json.find("\"online\":true") != std::string::npos;
      } else if (!online && m.topic.find("BIRTH/") != std::string::npos) {
        out.push_back(m.topic + " after the STATE of " + std::to_string(latestMs));
      }
    }
  }
  return out;
}

std::size_t messagesOn(const std::vector<northtest::Received>& messages, const std::string& part) {
  return static_cast<std::size_t>(
      std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.topic.find(part) != std::string::npos; }));
}

// With --mqtt-primary-host, the births wait for the host's STATE to say online;
// offline brings NDEATH and a new connection, and the values read while the
// host is away go out after the next births, historical. A stale STATE and one
// that is not of the shape change nothing.
TEST_F(StoreAndForward, APrimaryHostAwayTwiceGetsNoBirthWhileAwayAndLosesNoValue) {
  constexpr const char* waiting = "clkhost: mqtt: waiting for the primary host scada to be online";
  publishState(false, 1000);
  auto host = startHost("values.csv", {"--mqtt-primary-host=scada"});
  ASSERT_TRUE(waitForErr(waiting, 1, 15000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  publishState(true, 2000);
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  ASSERT_TRUE(waitForErr(storeEmptied, 1, 10000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  publishState(false, 3000);
  ASSERT_TRUE(subscribers_.back()->waitFor("/NDEATH/gw1", 5000)) << err();
  ASSERT_TRUE(waitForErr(waiting, 2, 5000)) << "connected again to wait for the host\n" << err();
  publishState(true, 2500, false);
  publishStatePayload(R"({"online":true})", false);
  ASSERT_TRUE(waitForErr("clkhost: mqtt: ignored a STATE of the primary host scada older than the last one taken (timestamp 2500)", 1, 5000)) << err();
  ASSERT_TRUE(waitForErr("clkhost: mqtt: refused a STATE on spBv1.0/STATE/scada: not JSON of the form", 1, 5000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  publishState(true, 4000);
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  ASSERT_TRUE(waitForErr(storeEmptied, 2, 10000)) << err();

  publishState(false, 5000);
  ASSERT_TRUE(subscribers_.back()->waitFor("/NDEATH/gw1", 5000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  publishState(true, 6000);
  ASSERT_TRUE(subscribers_.back()->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  ASSERT_TRUE(waitForErr(storeEmptied, 3, 10000)) << err();
  EXPECT_EQ(host->stop(SIGTERM, stopBoundMs), 143) << err();

  const auto all = everythingReceived();
  EXPECT_EQ(birthsWhileHostOffline(all), std::vector<std::string>{});
  EXPECT_EQ(messagesOn(all[0], "/NBIRTH/"), 3u) << "one for each time the host came online";
  EXPECT_EQ(messagesOn(all[0], "/NDEATH/"), 3u) << "one for each time the host went offline, one at the stop";
  const ValuesReceived received = valuesReceived(all);
  EXPECT_GT(received.historical, 0u);
  expectEveryChangeArrived(changesRead(dir_.read("values.csv")), received);
  const std::vector<std::int64_t> seqs = birthSeqs(all[0]);
  EXPECT_EQ(std::set<std::int64_t>(seqs.begin(), seqs.end()).size(), 3u) << "each connection a new bdSeq";
  if (HasFailure()) std::cout << err();
}

// Two brokers, the first killed: clkhost moves to the second (its reconnect
// attempt to the first failed), with a new bdSeq, and what it read meanwhile
// arrives there, historical.
TEST_F(StoreAndForward, ABrokerKilledFailsOverToTheNextAndLosesNoValue) {
  ASSERT_NO_FATAL_FAILURE(startSecondBroker());
  const std::uint16_t secondPort = secondPort_;
  const std::string first = "127.0.0.1:" + std::to_string(port_), next = "127.0.0.1:" + std::to_string(secondPort);
  auto host = startHost("values.csv", {"--mqtt=" + first + "," + next});
  ASSERT_TRUE(subscribers_[0]->waitFor("/DBIRTH/gw1/unit1", 15000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  broker_->signal(SIGKILL);
  subscribers_[0]->waitFor("/never", 300);
  ASSERT_TRUE(waitForErr("clkhost: mqtt: moving to the broker " + next + " (no connection to " + first + ")", 1, 10000)) << err();
  ASSERT_TRUE(subscribers_[1]->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  ASSERT_TRUE(waitForErr(storeEmptied, 1, 10000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host->stop(SIGTERM, stopBoundMs), 143) << err();

  const auto all = everythingReceived();
  const std::vector<std::int64_t> atFirst = birthSeqs(all[0]), atSecond = birthSeqs(all[1]);
  ASSERT_FALSE(atFirst.empty() || atSecond.empty());
  EXPECT_NE(atFirst.front(), atSecond.front()) << "each connection a new bdSeq";
  const ValuesReceived atTheSecond = valuesReceived({all[1]});
  EXPECT_GT(atTheSecond.historical, 0u) << "what was read while no broker took it";
  expectEveryChangeArrived(changesRead(dir_.read("values.csv")), valuesReceived(all));
  if (HasFailure()) std::cout << err();
}

// Two brokers and a primary host: clkhost moves on from a broker where the
// host is offline, to the next, round robin, and is born only where it is online.
TEST_F(StoreAndForward, WithSeveralBrokersTheHostOfflineOnOneMovesToTheNext) {
  ASSERT_NO_FATAL_FAILURE(startSecondBroker());
  const std::uint16_t secondPort = secondPort_;
  const std::string first = "127.0.0.1:" + std::to_string(port_), next = "127.0.0.1:" + std::to_string(secondPort);
  publishState(false, 1000);
  publishState(true, 1000, true, secondPort);
  auto host = startHost("values.csv", {"--mqtt=" + first + "," + next, "--mqtt-primary-host=scada"});
  ASSERT_TRUE(waitForErr("clkhost: mqtt: moving to the broker " + next + " (the primary host scada is offline on " + first + ")", 1, 15000))
      << err();
  ASSERT_TRUE(subscribers_[1]->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  publishState(false, 2000, true, secondPort);
  ASSERT_TRUE(subscribers_[1]->waitFor("/NDEATH/gw1", 5000)) << err();
  publishState(true, 2000);
  ASSERT_TRUE(waitForErr("clkhost: mqtt: moving to the broker " + first + " (the primary host scada is offline on " + next + ")", 1, 5000))
      << err();
  ASSERT_TRUE(subscribers_[0]->waitFor("/DBIRTH/gw1/unit1", 5000)) << err();
  ASSERT_TRUE(waitForErr(storeEmptied, 2, 10000)) << err();
  EXPECT_EQ(host->stop(SIGTERM, stopBoundMs), 143) << err();

  const auto all = everythingReceived();
  EXPECT_EQ(birthsWhileHostOffline(all), std::vector<std::string>{});
  EXPECT_EQ(messagesOn(all[0], "/NBIRTH/"), 1u);
  EXPECT_EQ(messagesOn(all[1], "/NBIRTH/"), 1u);
  expectEveryChangeArrived(changesRead(dir_.read("values.csv")), valuesReceived(all));
  if (HasFailure()) std::cout << err();
}

// A store clkhost cannot use stops it before it polls, with one sentence naming the file; the file is left as it was.
TEST_F(MqttGateway, ABadStoreStopsClkhostBeforeItPolls) {
  dir_.write("items.txt", "level 0 D100\n");
  dir_.write("other.store", "not a store\n");
  std::vector<std::string> args = mqttArgs(northtest::freeLoopbackPort());
  args.insert(args.end(), {"--cycles=1", "--store=other.store"});
  const auto run = testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), 60);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("clkhost: --store: the file 'other.store' is not a clkhost store"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("cycle 1"), std::string::npos) << "nothing polled";
  EXPECT_EQ(dir_.read("other.store"), "not a store\n");
}

struct CredentialCase {
  const char* name;
  const char* environmentPassword;  // null: not set
  const char* filePassword;         // null: no --mqtt-password-file
  int exitCode;
  const char* err;  // standard error holds this
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

class MqttCredentials : public MqttGateway, public ::testing::WithParamInterface<CredentialCase> {};

// The password comes from a file or the environment, never the command line;
// a broker that refuses it stops clkhost before it polls.
TEST_P(MqttCredentials, ComeFromAFileOrTheEnvironment) {
  const CredentialCase& c = GetParam();
  if (!fs::exists(northtest::passwordProgram)) GTEST_SKIP() << northtest::passwordProgram << " is missing";
  const auto made = testsupport::runProgram(northtest::passwordProgram, {"-c", "-b", dir_.file("users"), "gw", "s3cret"}, dir_.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  northtest::Broker broker(dir_.path(), dir_.file("users"));
  ASSERT_TRUE(broker.ready());
  std::vector<std::string> args = mqttArgs(broker.port());
  args.insert(args.end(), {"--cycles=1", "--mqtt-user=gw"});
  if (c.filePassword != nullptr) {
    dir_.write("password", std::string(c.filePassword) + "\n");
    args.push_back("--mqtt-password-file=" + dir_.file("password"));
  }
  std::vector<std::string> environment;
  if (c.environmentPassword != nullptr) environment.push_back(std::string("CLKHOST_MQTT_PASSWORD=") + c.environmentPassword);
  const auto run = testsupport::runProgram(dir_.file("clkhost"), args, dir_.path(), 60, environment);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttCredentials,
    ::testing::Values(CredentialCase{"FromTheEnvironment", "s3cret", nullptr, 0, ""},
                      CredentialCase{"FromAFile", "wrong", "s3cret", 0, ""},
                      CredentialCase{"Wrong", "wrong", nullptr, 2, "clkhost: --mqtt: the broker refused the connection: "},
                      CredentialCase{"None", nullptr, nullptr, 2, "clkhost: --mqtt: the broker refused the connection: "}),
    [](const auto& p) { return std::string(p.param.name); });

class HttpGateway : public Gateway {
 protected:
  // clkhost serving HTTP on a free port; by default polling a good tag and
  // one answered with end code 11 03.
  void startHost(const std::string& conf = "fault 1.7.0 end-code 1103\n",
                 const std::string& items = "level 0 D10 100\nbad 1 D20\n") {
    dir_.write("clk_lib.conf", conf);
    dir_.write("items.txt", items);
    host_ = std::make_unique<hosttest::RunningHost>(dir_.file("clkhost"),
                                                    std::vector<std::string>{"--cycles=0", "--interval=100", "--http=0"},
                                                    dir_.path());
    ASSERT_TRUE(host_->waitForFile("run.err", "/ (/metrics, /values)", 10000)) << testsupport::readFile(dir_.file("run.err"));
    ASSERT_TRUE(host_->waitForOutput("cycle 2 at", 10000));
    const std::string err = testsupport::readFile(dir_.file("run.err"));
    const auto at = err.find("serving http://");
    ASSERT_NE(at, std::string::npos);
    base_ = err.substr(at + 8, err.find('/', at + 15) - at - 8);
    port_ = static_cast<std::uint16_t>(std::stoul(base_.substr(base_.rfind(':') + 1)));
  }

  std::unique_ptr<hosttest::RunningHost> host_;
  std::string base_;  // http://127.0.0.1:PORT
  std::uint16_t port_ = 0;
};

// Clients that send their requests a byte at a time and never end them, from
// a thread of their own until destroyed.
class TricklingClients {
 public:
  TricklingClients(std::uint16_t port, int count) {
    for (int k = 0; k < count; ++k) clients_.push_back(std::make_unique<northtest::LoopbackConnection>(port));
    thread_ = std::thread([this] { trickle(); });
  }
  ~TricklingClients() {
    going_ = false;
    thread_.join();
  }
  bool connected() const {
    return std::all_of(clients_.begin(), clients_.end(), [](const auto& c) { return c->connected(); });
  }

 private:
  void trickle() {
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (std::size_t k = 0; going_; k = (k + 1) % (request.size() - 1)) {  // never the last byte
      for (auto& c : clients_) c->send(request.substr(k, 1));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::vector<std::unique_ptr<northtest::LoopbackConnection>> clients_;
  std::atomic<bool> going_{true};
  std::thread thread_;
};

class HttpSlowClients : public HttpGateway, public ::testing::WithParamInterface<int> {};

// However many clients trickle their requests, /metrics and /values are
// answered while they wait (well within a trickler's own deadline), and a
// stop takes a moment, not their time.
TEST_P(HttpSlowClients, HoldNeitherTheMetricsNorTheStop) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  TricklingClients slow(port_, GetParam());
  ASSERT_TRUE(slow.connected());
  const std::string metrics = northtest::httpGet(port_, "/metrics", 3000);
  EXPECT_EQ(metrics.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << metrics.substr(0, 200);
  EXPECT_NE(metrics.find("\nclkhost_cycles_total "), std::string::npos);
  const std::string values = northtest::httpGet(port_, "/values", 3000);
  EXPECT_EQ(values.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << values.substr(0, 200);
  EXPECT_EQ(host_->stop(SIGTERM, 5000), 143) << "the stop waits for no client";
}

INSTANTIATE_TEST_SUITE_P(Counts, HttpSlowClients, ::testing::Values(4, 40),
                         [](const auto& p) { return std::to_string(p.param) + "Clients"; });

// 20,000 header lines of 8 kB on one connection: it is answered 431 or
// closed once past the bound (the bound itself is tested on the reader),
// and /metrics is served on.
TEST_F(HttpGateway, AHeaderFloodIsCutOffAndTheMetricsStayServed) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  northtest::LoopbackConnection flood(port_);
  ASSERT_TRUE(flood.connected());
  const std::string line = "X-Flood: " + std::string(8 * 1024, 'f') + "\r\n";
  bool taken = flood.send("GET /metrics HTTP/1.1\r\n");
  for (int k = 0; taken && k < 20000; ++k) taken = flood.send(line);
  const std::string answer = flood.receiveAll(5000);
  EXPECT_TRUE(flood.ended()) << "the server closed the connection";
  EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 431 ", 0) == 0) << answer.substr(0, 200);
  const std::string metrics = northtest::httpGet(port_, "/metrics", 3000);
  EXPECT_EQ(metrics.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << metrics.substr(0, 200);
  EXPECT_EQ(host_->stop(SIGTERM, 5000), 143);
}

// /metrics is Prometheus text that the Prometheus client parses; a bad tag
// is 0 with its reason and has no value sample; /values is JSON with it null.
TEST_F(HttpGateway, MetricsParseAsPrometheusTextAndValuesAsJson) {
  if (!fs::exists(pythonProgram) ||
      testsupport::runProgram(pythonProgram, {"-c", "import prometheus_client"}, dir_.path()).exitCode != 0) {
    GTEST_SKIP() << "python3-prometheus-client is missing (scripts/setup.sh --all installs it)";
  }
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto r = testsupport::runProgram(pythonProgram, {std::string(TARVIK_SOURCE_DIR) + "/tests/north/peer/metrics_check.py", base_},
                                         dir_.path(), 60);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& out = r.out;
  EXPECT_NE(out.find("content-type text/plain; version=0.0.4"), std::string::npos) << out;
  EXPECT_NE(out.find("family clkhost_requests counter\n"), std::string::npos) << out;
  EXPECT_NE(out.find("family clkhost_round_trip_seconds summary\n"), std::string::npos) << out;
  EXPECT_NE(out.find("sample clkhost_tag_good {\"reason\": \"end_code\", \"tag\": \"bad\", \"unit\": \"1\"} 0.0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("sample clkhost_tag_value {\"tag\": \"level\", \"unit\": \"0\"} 100.0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("sample clkhost_tag_value {\"tag\": \"bad\""), std::string::npos) << "no value for a bad tag";
  EXPECT_NE(out.find("sample clkhost_destination_end_codes_total {\"address\": \"1.7.0\", \"code\": \"11 03\""), std::string::npos) << out;
  EXPECT_NE(out.find("sample clkhost_backend_messages_total {\"event\": \"sent\"}"), std::string::npos) << out;
  EXPECT_NE(out.find("\"name\": \"bad\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"end_code\": \"11 03\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"status\": \"error\""), std::string::npos) << out;
  EXPECT_EQ(host_->stop(SIGTERM, 10000), 143);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The element's opening tag that starts with start, "" when there is none.
std::string openingTag(const std::string& page, const std::string& start) {
  const auto at = page.find(start);
  return at == std::string::npos ? "" : page.substr(at, page.find('>', at) + 1 - at);
}

// The live page, loaded by headless Chromium in a zone of its own: every tag
// with its address, the bad ones marked, a trend for each numeric tag with a
// value, the filter box, times in the browser's zone, and a controller that
// does not answer said once above the table instead of on each of its rows;
// refreshed by our own script from /values. A screenshot is taken.
TEST_F(HttpGateway, LivePageShowsTheTagsInHeadlessChromium) {
  if (!fs::exists(chromiumProgram)) GTEST_SKIP() << chromiumProgram << " is missing (scripts/setup.sh --all installs it)";
  dir_.write("omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t1.8.0\n");
  ASSERT_NO_FATAL_FAILURE(startHost("fault 1.7.0 end-code 1103\nfault 1.8.0 drop\n",
                                    "level 0 D10 100\nspeed 0 D11 f32\nlabel 0 D20 text2\nbad 1 D20\n"
                                    "lost_a 2 D30\nlost_b 2 D4000\n"));
  const std::vector<std::string> flags = {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                          "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                          "--user-data-dir=" + dir_.file("chromium-profile"), "--virtual-time-budget=5000"};
  const std::vector<std::string> zone = {"TZ=Asia/Kolkata"};  // +05:30 all year: no summer time to guess
  std::vector<std::string> dump = flags;
  dump.insert(dump.end(), {"--dump-dom", base_ + "/"});
  const auto dom = testsupport::runProgram(chromiumProgram, dump, dir_.path(), 90, zone);
  ASSERT_EQ(dom.exitCode, 0) << dom.err;
  const std::string& page = dom.out;
  EXPECT_NE(page.find("<span id=\"state\" class=\"live\">live</span>"), std::string::npos)
      << "our script fetched /values and drew the rows\n" << page;
  EXPECT_NE(page.find("class=\"good\"><td>level</td><td>0</td><td>D10</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<td>lost_b</td><td>2</td><td>D4000</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("<input id=\"filter\" type=\"search\""), std::string::npos) << page;
  EXPECT_EQ(occurrences(page, "<svg class=\"trend\""), 2u) << "level and speed: numeric with a value\n" << page;
  EXPECT_EQ(occurrences(page, "<polyline points=\""), 2u) << page;

  const auto deadLine = page.find("<p class=\"dead\" data-unit=\"2\">UnitID 2: every tag bad: timeout: no reply from 1.8.0 (UnitID 2)");
  ASSERT_NE(deadLine, std::string::npos) << page;
  EXPECT_LT(deadLine, page.find("<table>")) << "the line stands above the table";
  EXPECT_EQ(occurrences(page, "no reply from 1.8.0"), 1u) << "said once, not on every row of the controller\n" << page;
  EXPECT_NE(page.find("<td>bad: UnitID 2</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("erroneous reply: end code 11 03 address range error"), std::string::npos) << page;

  const auto cycle = page.find("<span id=\"cycle\">cycle ");
  ASSERT_NE(cycle, std::string::npos) << page;
  const std::string cycleLine = page.substr(cycle, page.find("</span>", cycle) - cycle);
  EXPECT_NE(cycleLine.find(" +05:30"), std::string::npos) << "the browser's zone, not UTC: " << cycleLine;
  EXPECT_EQ(page.find("Z</td>"), std::string::npos) << "no UTC time left in a row\n" << page;

  // A filter from the link: the rows whose name, address or description hold it, whatever its case.
  std::vector<std::string> filtered = flags;
  filtered.insert(filtered.end(), {"--dump-dom", base_ + "/?filter=d4000"});
  const auto only = testsupport::runProgram(chromiumProgram, filtered, dir_.path(), 90, zone);
  ASSERT_EQ(only.exitCode, 0) << only.err;
  for (const char* tag : {"level", "speed", "label", "bad", "lost_a", "lost_b"}) {
    const std::string row = openingTag(only.out, std::string("<tr data-tag=\"") + tag + "\"");
    ASSERT_FALSE(row.empty()) << tag << "\n" << only.out;
    EXPECT_EQ(row.find(" hidden") == std::string::npos, std::string(tag) == "lost_b") << row;
  }

  std::vector<std::string> shot = flags;
  shot.insert(shot.end(), {"--window-size=1280,600", "--screenshot=" + dir_.file("page.png"), base_ + "/"});
  const auto taken = testsupport::runProgram(chromiumProgram, shot, dir_.path(), 90, zone);
  ASSERT_EQ(taken.exitCode, 0) << taken.err;
  const std::string png = testsupport::readFile(dir_.file("page.png"));
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(host_->stop(SIGTERM, 10000), 143);
}

}  // namespace
