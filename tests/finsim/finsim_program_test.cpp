// finsim as a user runs it: its command line, its files, its verbose trace,
// and an independent FINS client (npm omron-fins) against it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fins/fins_tcp.h"
#include "platform/tcp_socket.h"
#include "platform/udp_socket.h"
#include "tests/support/background_program.h"
#include "tests/support/finsim_process.h"
#include "tests/support/param_print.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::PrintTo;

using Bytes = std::vector<std::uint8_t>;

// finsim on a free loopback port, and a client socket that talks to it.
class Finsim {
 public:
  explicit Finsim(std::vector<std::string> args) : program_(testsupport::builtFinsim(), withPort(std::move(args))) {
    if (const std::uint16_t port = testsupport::listeningPort(program_.firstLine())) {
      server_ = platform::Ipv4Endpoint{0x7F000001, port};
    }
    std::string why;
    client_.bind("127.0.0.1", 0, why);
  }

  std::uint16_t port() const { return server_.port; }

  // Sends a datagram; the reply, if one comes within timeoutMs.
  std::optional<Bytes> exchange(const Bytes& datagram, int timeoutMs = 2000) {
    client_.sendTo(server_, datagram.data(), datagram.size());
    std::uint8_t buffer[4096];
    platform::Ipv4Endpoint from;
    const long got = client_.receiveFrom(buffer, sizeof buffer, timeoutMs, from);
    if (got < 0) return std::nullopt;
    return Bytes(buffer, buffer + got);
  }

  int waitForExit(std::string& output) { return program_.waitForExit(output); }
  int pid() const { return program_.pid(); }

 private:
  static std::vector<std::string> withPort(std::vector<std::string> args) {
    args.insert(args.begin(), "--port=0");
    return args;
  }
  testsupport::BackgroundProgram program_;
  platform::Ipv4Endpoint server_{};
  platform::UdpSocket client_;
};

Bytes request(std::uint8_t node, const Bytes& text, std::uint8_t icf = 0x80) {
  Bytes d{icf, 0, 2, 1, node, 0, 0, 9, 0, 5};
  for (std::uint8_t b : text) d.push_back(b);
  return d;
}

// The FINS text of a reply: MRC, SRC, end code, data.
Bytes textOf(const std::optional<Bytes>& reply) {
  return reply && reply->size() >= 10 ? Bytes(reply->begin() + 10, reply->end()) : Bytes{};
}

TEST(FinsimCommandLine, HelpExplainsEveryOptionOnStandardOutput) {
  testsupport::TempDir dir;
  const auto result = testsupport::runProgram(testsupport::builtFinsim(), {"--help"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  for (const char* option : {"-h, --help", "--version", "--bind=ADDRESS", "--port=PORT", "--area=NAME=SIZE",
                             "--max-controllers=N", "--load=FILE", "--save=FILE", "--script=FILE", "--max-requests=N",
                             "--duration=SECONDS", "-v, --verbose", "--model=NAME", "--mode=MODE", "--status=BYTE", "--fault=KIND",
                             "other-node", "other-port", "silent", "fatal-error", "non-fatal-error", "end-code-flags",
                             "tcp-node-in-use", "Exit status"}) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(testsupport::runProgram(testsupport::builtFinsim(), {"-h"}, dir.path(), 10).out, result.out);
}

TEST(FinsimCommandLine, VersionNamesTheProgram) {
  testsupport::TempDir dir;
  const auto result = testsupport::runProgram(testsupport::builtFinsim(), {"--version"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.rfind("finsim 1.", 0), 0u) << result.out;
}

struct BadCommandLine {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class FinsimUsageErrors : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(FinsimUsageErrors, ExitTwoWithTheReasonOnStandardError) {
  testsupport::TempDir dir;
  const auto result = testsupport::runProgram(testsupport::builtFinsim(), GetParam().args, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string("finsim: ") + GetParam().error + "\nTry 'finsim --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinsimUsageErrors,
    ::testing::Values(
        BadCommandLine{"UnknownOption", {"--colour"}, "unrecognized option '--colour'"},
        BadCommandLine{"UnknownShortOption", {"-x"}, "unrecognized option '-x'"},
        BadCommandLine{"Argument", {"9600"}, "unexpected argument '9600'"},
        BadCommandLine{"MissingValue", {"--port"}, "option '--port' requires a value"},
        BadCommandLine{"ValueForAFlag", {"--verbose=yes"}, "option '--verbose' takes no value"},
        BadCommandLine{"PortTooBig", {"--port", "65536"},
                       "invalid value '65536' for --port: expected a number from 0 to 65535"},
        BadCommandLine{"NoControllers", {"--max-controllers=0"},
                       "invalid value '0' for --max-controllers: expected a number from 1 to 65536"},
        BadCommandLine{"AreaWithoutSize", {"--area", "D"},
                       "invalid value 'D' for --area: expected NAME=SIZE, SIZE from 0 to 65536"},
        BadCommandLine{"UnknownAreaName", {"--area=Q=5"},
                       "invalid value 'Q=5' for --area: 'Q' is neither a memory name nor a served area code"},
        BadCommandLine{"UnknownFault", {"--fault=smoke"}, "invalid value 'smoke' for --fault: unknown fault 'smoke'"},
        BadCommandLine{"FaultForNoNode", {"--fault", "silent@7"},
                       "invalid value 'silent@7' for --fault: '7' after '@' is not network.node"},
        BadCommandLine{"ValueOfAFaultWithoutOne", {"--fault=silent=1"},
                       "invalid value 'silent=1' for --fault: it takes no value"},
        BadCommandLine{"BadErrorData", {"--fault=fatal-error=0x10000"},
                       "invalid value 'fatal-error=0x10000' for --fault: the error data is a 16-bit number, 0 to 0xFFFF"},
        BadCommandLine{"TcpFaultForOneNode", {"--fault=tcp-node-in-use@1.7"},
                       "invalid value 'tcp-node-in-use@1.7' for --fault: it concerns the FINS/TCP node address "
                       "exchange, before any destination"},
        BadCommandLine{"UnknownModel", {"--model=cx"}, "invalid value 'cx' for --model: the models are cv and cs"},
        BadCommandLine{"LongModelText", {"--model=cs:ABCDEFGHIJKLMNOPQRSTU"},
                       "invalid value 'cs:ABCDEFGHIJKLMNOPQRSTU' for --model: the model text is at most 20 characters"},
        BadCommandLine{"UnknownMode", {"--mode=stop"},
                       "invalid value 'stop' for --mode: the modes are program, monitor and run"},
        BadCommandLine{"StatusPastAByte", {"--status=0x100"},
                       "invalid value '0x100' for --status: the status byte is 0 to 0xFF"}),
    [](const auto& p) { return std::string(p.param.name); });

struct TakenPort {
  const char* name;
  bool udp;  // the port is taken for UDP, else for TCP
  const char* transport;
};

class FinsimBindFailure : public ::testing::TestWithParam<TakenPort> {};

TEST_P(FinsimBindFailure, ExitsOneNamingTheTransportAddressAndPort) {
  platform::UdpSocket udp;
  platform::TcpListener tcp;
  std::string why;
  ASSERT_TRUE(GetParam().udp ? udp.bind("127.0.0.1", 0, why) : tcp.listen("127.0.0.1", 0, why)) << why;
  const std::string port = std::to_string(GetParam().udp ? udp.localPort() : tcp.localPort());
  testsupport::TempDir dir;
  const auto result = testsupport::runProgram(testsupport::builtFinsim(), {"--port", port}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            std::string("finsim: cannot bind ") + GetParam().transport + " 127.0.0.1:" + port + ": Address already in use\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, FinsimBindFailure,
                         ::testing::Values(TakenPort{"UdpTaken", true, "UDP"}, TakenPort{"TcpTaken", false, "TCP"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FinsimFiles, UnreadableOrBadFilesExitOneNamingTheFile) {
  testsupport::TempDir dir;
  dir.write("bad.txt", "1.7 D 0 1\n1.7 D 99999 1\n");
  auto result = testsupport::runProgram(testsupport::builtFinsim(), {"--load", "missing.txt"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "finsim: cannot read missing.txt\n");
  result = testsupport::runProgram(testsupport::builtFinsim(), {"--load", "bad.txt"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "finsim: bad.txt:2: D holds 32768 values\n");
  result = testsupport::runProgram(testsupport::builtFinsim(), {"--script=bad.txt"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err.rfind("finsim: bad.txt:1: expected 'ramp", 0), 0u) << result.err;
}

TEST(FinsimFiles, AFileCutShortOrASaveFolderThatTakesNoFileIsRefusedAtTheStart) {
  testsupport::TempDir dir;
  dir.write("cut.txt", "1.7 D 0 1\n1.7 D 1 15");
  auto result = testsupport::runProgram(testsupport::builtFinsim(), {"--port=0", "--load", "cut.txt"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "finsim: cut.txt:2: the last line has no line end, so the file may be cut short (a whole file ends with "
            "one)\n");
  result = testsupport::runProgram(testsupport::builtFinsim(), {"--port=0", "--save", "missing/mem.txt"}, dir.path(), 10);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err,
            "finsim: cannot save to missing/mem.txt: no file can be made in folder missing: No such file or "
            "directory\n");
  EXPECT_EQ(result.out, "") << "refused before listening";
}

// Ignores a signal while it lives; a program started meanwhile keeps ignoring it.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal) : signal_(signal), previous_(std::signal(signal, SIG_IGN)) {}
  ~IgnoredSignal() { std::signal(signal_, previous_); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int signal_;
  void (*previous_)(int);
};

// A file-size limit on finsim stands in for a full disk: writes past it fail.
// (Its signal is ignored, so that finsim sees the failed write as a full disk shows it.)
TEST(FinsimFiles, ASaveThatFailsPartWayKeepsTheEarlierFile) {
  testsupport::TempDir dir;
  const std::string earlier = "# finsim memory: NODE AREA ADDRESS VALUE...\n1.7 D 0 5\n";
  dir.write("mem.txt", earlier);
  std::optional<Finsim> finsim;
  {
    const IgnoredSignal fileTooLarge(SIGXFSZ);
    finsim.emplace(std::vector<std::string>{"--load", dir.file("mem.txt"), "--save", dir.file("mem.txt"),
                                            "--max-requests", "1"});
  }
  ASSERT_NE(finsim->port(), 0);
  const rlimit limit{100, 100};
  ASSERT_EQ(::prlimit(finsim->pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
  Bytes write{1, 2, 0x82, 0, 10, 0, 0, 20};
  for (std::uint8_t k = 1; k <= 20; ++k) write.insert(write.end(), {0x30, k});  // 16 values a line: 2 long lines
  EXPECT_EQ(textOf(finsim->exchange(request(7, write))), (Bytes{1, 2, 0, 0}));
  std::string output;
  EXPECT_EQ(finsim->waitForExit(output), 1);
  EXPECT_EQ(testsupport::readFile(dir.file("mem.txt")), earlier);
  EXPECT_FALSE(dir.exists("mem.txt.tmp"));
}

TEST(FinsimFiles, ServesLoadedValuesAndSavesWhatWasWritten) {
  testsupport::TempDir dir;
  dir.write("start.txt", "# known values\n1.7 D 100 1500\n");
  const std::string saved = dir.file("saved.txt");
  Finsim finsim({"--load", dir.file("start.txt"), "--save", saved, "--verbose", "--max-requests", "3"});
  ASSERT_NE(finsim.port(), 0);
  EXPECT_EQ(textOf(finsim.exchange(request(7, {1, 1, 0x82, 0, 100, 0, 0, 1}))), (Bytes{1, 1, 0, 0, 0x05, 0xDC}));
  EXPECT_FALSE(finsim.exchange(Bytes{0x80, 0, 2}, 300)) << "too short for a request";
  EXPECT_FALSE(finsim.exchange(request(7, {1, 2, 0x82, 0, 101, 0, 0, 1, 0, 7}, 0x81), 300)) << "no response asked for";
  EXPECT_EQ(textOf(finsim.exchange(request(7, {1, 2, 0xB1, 0, 5, 0, 0, 1, 0, 9}))), (Bytes{1, 2, 0, 0}));
  std::string output;
  EXPECT_EQ(finsim.waitForExit(output), 0);
  EXPECT_EQ(output,
            "0.9.0 -> 1.7.0 sid 5: 01 01 memory area read, D100 (area 0x82 address 0x0064.00) count 1: 00 00 normal "
            "completion\n"
            "dropped a datagram of 3 bytes: shorter than a FINS header and command code\n"
            "0.9.0 -> 1.7.0 sid 5: 01 02 memory area write, D101 (area 0x82 address 0x0065.00) count 1: carried out, "
            "no response asked for\n"
            "0.9.0 -> 1.7.0 sid 5: 01 02 memory area write, W5 (area 0xB1 address 0x0005.00) count 1: 00 00 normal "
            "completion\n"
            "finsim served 3 request(s)\n");
  EXPECT_EQ(testsupport::readFile(saved), "# finsim memory: NODE ADDRESS VALUE...\n1.7 W5 9\n1.7 D100 1500 7\n");
}

TEST(FinsimFiles, ScriptedValuesChangeWhileServing) {
  testsupport::TempDir dir;
  dir.write("script.txt", "1.7 D 0 count 1 1   # milliseconds since the start\n");
  Finsim finsim({"--script", dir.file("script.txt")});
  const Bytes read{1, 1, 0x82, 0, 0, 0, 0, 1};
  const Bytes first = textOf(finsim.exchange(request(7, read)));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const Bytes second = textOf(finsim.exchange(request(7, read)));
  ASSERT_EQ(first.size(), 6u);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_GT((second[4] << 8) | second[5], (first[4] << 8) | first[5]);
}

TEST(FinsimCap, FurtherDestinationsAreNotInTheNetwork) {
  Finsim finsim({"--max-controllers", "1"});
  const Bytes read{1, 1, 0x82, 0, 0, 0, 0, 1};
  EXPECT_EQ(textOf(finsim.exchange(request(7, read))), (Bytes{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(textOf(finsim.exchange(request(8, read))), (Bytes{1, 1, 0x02, 0x01}));
}

// The reply header to request(): source and destination swapped, SID 5, from network 1 node `from`.
Bytes replyFrom(std::uint8_t from, const Bytes& text) {
  Bytes d{0xC0, 0, 2, 0, 9, 0, 1, from, 0, 5};
  for (std::uint8_t b : text) d.push_back(b);
  return d;
}

Bytes statusText(std::uint8_t run, std::uint8_t mode, std::uint16_t fatal, std::uint16_t nonFatal) {
  Bytes r{6, 1, 0, 0, run, mode, static_cast<std::uint8_t>(fatal >> 8), static_cast<std::uint8_t>(fatal),
          static_cast<std::uint8_t>(nonFatal >> 8), static_cast<std::uint8_t>(nonFatal), 0, 0, 0, 0};
  r.resize(r.size() + 16, ' ');
  return r;
}

struct Exchange {
  std::uint8_t node;
  Bytes text;
  std::optional<Bytes> replyStart;  // what the reply begins with; none: no reply
};

struct Persona {
  const char* name;
  std::vector<std::string> args;
  std::vector<Exchange> exchanges;
};

void PrintTo(const Persona& p, std::ostream* os) { *os << p.name; }

class FinsimPersonas : public ::testing::TestWithParam<Persona> {};

// Each fault a plant shows, as finsim shows it: a request in, the faulty answer out.
TEST_P(FinsimPersonas, AnswerAsTheControllerTheyDescribe) {
  Finsim finsim(GetParam().args);
  ASSERT_NE(finsim.port(), 0);
  for (const Exchange& e : GetParam().exchanges) {
    const auto reply = finsim.exchange(request(e.node, e.text), e.replyStart ? 2000 : 300);
    if (!e.replyStart) {
      EXPECT_FALSE(reply) << "node " << int{e.node};
      continue;
    }
    ASSERT_TRUE(reply) << "node " << int{e.node};
    ASSERT_GE(reply->size(), e.replyStart->size());
    EXPECT_EQ(Bytes(reply->begin(), reply->begin() + static_cast<std::ptrdiff_t>(e.replyStart->size())), *e.replyStart)
        << "node " << int{e.node};
  }
}

const Bytes readD0{1, 1, 0x82, 0, 0, 0, 0, 1};
const Bytes readCio10{1, 1, 0x80, 0, 10, 0, 0, 1};
const Bytes readH10{1, 1, 0xB2, 0, 10, 0, 0, 1};

INSTANTIATE_TEST_SUITE_P(
    Cases, FinsimPersonas,
    ::testing::Values(
        Persona{"AnswerFromAnotherNode", {"--fault", "other-node"},
                {{7, readD0, replyFrom(8, {1, 1, 0, 0, 0, 0})}}},
        Persona{"AnswerFromAGivenNodeForOneNode", {"--fault=other-node=1.30@1.8"},
                {{8, readD0, replyFrom(30, {1, 1, 0, 0, 0, 0})}, {7, readD0, replyFrom(7, {1, 1, 0, 0, 0, 0})}}},
        Persona{"SilentForOneNodeWhileOthersAnswer", {"--fault=silent@1.8"},
                {{8, readD0, std::nullopt}, {7, readD0, replyFrom(7, {1, 1, 0, 0, 0, 0})}}},
        Persona{"CsControllerRefusesCvModeCodes", {"--model=cs"},
                {{7, readCio10, replyFrom(7, {1, 1, 0x11, 0x01})}, {7, readH10, replyFrom(7, {1, 1, 0, 0, 0, 0})},
                 {7, readD0, replyFrom(7, {1, 1, 0, 0, 0, 0})}}},
        Persona{"CsControllerForOneNode", {"--model=cs@1.8"},
                {{8, readCio10, replyFrom(8, {1, 1, 0x11, 0x01})}, {7, readCio10, replyFrom(7, {1, 1, 0, 0, 0, 0})}}},
        Persona{"CpuErrorsInTheStatus", {"--fault=fatal-error", "--fault=non-fatal-error=0x0100"},
                {{7, Bytes{6, 1}, replyFrom(7, statusText(0x01, 0x02, 0x0001, 0x0100))},
                 {7, readD0, replyFrom(7, {1, 1, 0, 0, 0, 0})}}},
        Persona{"CpuErrorFlagsOnEveryEndCode", {"--fault=non-fatal-error", "--fault=end-code-flags"},
                {{7, readD0, replyFrom(7, {1, 1, 0x00, 0x40, 0, 0})}, {7, readCio10, replyFrom(7, {1, 1, 0x00, 0x40})}}},
        Persona{"FatalErrorFlag", {"--fault=fatal-error=0x8000", "--fault=end-code-flags"},
                {{7, Bytes{1, 1, 0x82, 0x80, 0, 0, 0, 1}, replyFrom(7, {1, 1, 0x11, 0x83})}}},
        Persona{"ModesPerNode", {"--mode=run", "--mode=program@1.8"},
                {{7, Bytes{6, 1}, replyFrom(7, statusText(0x01, 0x04, 0, 0))},
                 {8, Bytes{6, 1}, replyFrom(8, statusText(0x00, 0x00, 0, 0))}}},
        Persona{"StatusBytePerNode", {"--status=0x05", "--mode=program@1.8", "--status=0x84@1.8"},
                {{7, Bytes{6, 1}, replyFrom(7, statusText(0x05, 0x02, 0, 0))},
                 {8, Bytes{6, 1}, replyFrom(8, statusText(0x84, 0x00, 0, 0))}}},
        Persona{"CsControllerAddressesTheCurrentEmBankFromWord0", {"--model=cs"},
                {{7, Bytes{1, 2, 0x98, 0, 6, 0, 0, 1, 0x12, 0x34}, replyFrom(7, {1, 2, 0, 0})},
                 {7, Bytes{1, 1, 0xAC, 0, 6, 0, 0, 1}, replyFrom(7, {1, 1, 0, 0, 0x12, 0x34})},
                 {7, Bytes{1, 1, 0x98, 0xE0, 6, 0, 0, 1}, replyFrom(7, {1, 1, 0x11, 0x03})}}},
        Persona{"ModelText", {"--model=cs:LINE3 PRESS"},
                {{7, Bytes{5, 1, 0}, replyFrom(7, {5, 1, 0, 0, 'L', 'I', 'N', 'E', '3', ' ', 'P', 'R', 'E', 'S', 'S', ' '})}}}),
    [](const auto& p) { return std::string(p.param.name); });

// The answer goes to another port than the request came from: the client
// waiting on its own port hears nothing.
TEST(FinsimFaults, AnswersToAnotherPort) {
  platform::UdpSocket elsewhere;
  std::string why;
  ASSERT_TRUE(elsewhere.bind("127.0.0.1", 0, why)) << why;
  Finsim finsim({"--fault=other-port=" + std::to_string(elsewhere.localPort())});
  ASSERT_NE(finsim.port(), 0);
  EXPECT_FALSE(finsim.exchange(request(7, readD0), 300));
  std::uint8_t buffer[64];
  platform::Ipv4Endpoint from;
  const long got = elsewhere.receiveFrom(buffer, sizeof buffer, 2000, from);
  EXPECT_EQ(Bytes(buffer, buffer + std::max(got, 0L)), replyFrom(7, {1, 1, 0, 0, 0, 0}));
}

// A FINS/TCP client's node refused as in use (error 21), while another node is given.
TEST(FinsimFaults, RefusesAFinsTcpClientNodeAsInUse) {
  Finsim finsim({"--fault=tcp-node-in-use=5"});
  ASSERT_NE(finsim.port(), 0);
  const auto greeting = [&](std::uint32_t node) {
    platform::TcpStream stream;
    std::string why;
    stream.startConnect(platform::Ipv4Endpoint{0x7F000001, finsim.port()}, why);
    platform::PollEntry writable{stream.handle(), false, true};
    platform::pollSockets(std::span<platform::PollEntry>(&writable, 1), 2000);
    const Bytes ask = fins::encodeClientNodeRequest(node);
    stream.sendSome(ask.data(), ask.size());
    Bytes received;
    for (int k = 0; k < 20 && received.size() < 16; ++k) {
      platform::PollEntry readable{stream.handle(), true, false};
      platform::pollSockets(std::span<platform::PollEntry>(&readable, 1), 100);
      std::uint8_t chunk[64];
      const long got = stream.receiveSome(chunk, sizeof chunk);
      if (got > 0) received.insert(received.end(), chunk, chunk + got);
    }
    return received;
  };
  EXPECT_EQ(greeting(5), fins::encodeFinsTcpFrame(fins::tcpcommand::serverNodeAddress, fins::tcperror::nodeAlreadyConnected, {}));
  EXPECT_EQ(greeting(6), fins::encodeServerNodeResponse(6, 1, fins::tcperror::normal));
}

std::string nodeProgram() {
  for (const char* p : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (std::filesystem::exists(p)) return p;
  }
  return "";
}

TEST(FinsimPeer, OmronFinsClientReadsAndWritesEveryAreaAndReadsStatusAndClock) {
  const std::string node = nodeProgram();
  const std::string modules = TARVIK_NPM_PEER_DIR;
  if (node.empty() || !std::filesystem::exists(modules + "/omron-fins")) {
    GTEST_SKIP() << "node or omron-fins missing (scripts/test.sh installs them into " << modules << ")";
  }
  testsupport::TempDir dir;
  Finsim finsim({});
  ASSERT_NE(finsim.port(), 0);
  const auto peer = testsupport::runProgram(
      node, {std::string(TARVIK_SOURCE_DIR) + "/tests/finsim/peer/omron_fins_every_area.js", std::to_string(finsim.port())},
      dir.path(), 60, {"NODE_PATH=" + modules});
  EXPECT_EQ(peer.exitCode, 0) << peer.out << peer.err;
  EXPECT_NE(peer.out.find("\nall passed\n"), std::string::npos) << peer.out;
}

}  // namespace
