// clkhost --doctor against finsim's fault personas, through the stand-in's
// bridge: for each fault the doctor names what is wrong with the ill entry and
// what to change, while the healthy entry beside it has nothing to change.
// docs/clkhost.md shows these cases as its examples, row for row.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/clkhost/host_plant.h"

namespace {

using hosttest::HostPlant;

// finsim listens on a free port in the tests; the document shows it on its default port.
constexpr const char* shownHost = "127.0.0.1";
constexpr const char* shownEndpoint = "127.0.0.1:9600";

struct PersonaCase {
  const char* name;
  std::vector<std::string> finsim;  // finsim's options: the fault, on node 1.8 unless it concerns all of finsim
  std::vector<std::string> conf;    // clk_lib.conf lines for 1.8, finsim's address shown as 127.0.0.1
  bool answers;                     // the scan line of UnitID 2 reads "answered"
  const char* says;                 // words of what the doctor says of UnitID 2, at finsim's default port
  int exitCode;                     // 0: notes only
};

void PrintTo(const PersonaCase& c, std::ostream* os) { *os << c.name; }

const std::vector<PersonaCase>& personaCases() {
  static const std::vector<PersonaCase> cases{
      {"OtherNode", {"--fault=other-node@1.8"}, {"node 1.8 127.0.0.1"}, false,
       "problem: answers came from 1.9.0, not from 1.8.0: the controller's network or node number differs from its "
       "entry in omron_clk_addr_tab",
       1},
      // The answers go to the port after the bridge's: nothing comes back, only the advice can tell.
      {"OtherPort", {"--fault=other-port@1.8"}, {"node 1.8 127.0.0.1"}, false,
       "A controller set to answer to a fixed port (9600) sends its answers past the bridge: set it to answer to the "
       "request's port, or reach it over FINS/TCP",
       1},
      // ... and the advice holds: over FINS/TCP the answers come back on the connection.
      {"OtherPortOverTcp", {"--fault=other-port@1.8"}, {"node 1.8 tcp 127.0.0.1"}, true,
       "note: it answers, and DM 0 and CIO 0 read through the driver: nothing to change.", 0},
      {"Silent", {"--fault=silent@1.8"}, {"node 1.8 127.0.0.1"}, false,
       "problem: no answer via udp 127.0.0.1:9600: nothing came back, neither an answer nor a refusal; work through "
       "the checklists below (an entry that does not answer; answers over FINS/UDP).",
       1},
      {"FatalError", {"--fault=fatal-error=0x0100@1.8"}, {"node 1.8 127.0.0.1"}, true,
       "problem: its CPU unit reports a fatal error (flags 0x0100): its program has stopped.", 1},
      // Every reply flagged 00 80: the status read fails too, and the end codes tell.
      {"FatalErrorInEveryEndCode", {"--fault=fatal-error@1.8", "--fault=end-code-flags@1.8"}, {"node 1.8 127.0.0.1"},
       true, "problem: its replies flag a fatal CPU unit error (end code 00 80): its program has stopped.", 1},
      {"NonFatalError", {"--fault=non-fatal-error=0x0020@1.8"}, {"node 1.8 127.0.0.1"}, true,
       "problem: its CPU unit reports a non-fatal error (flags 0x0020): values are read, but it needs attention", 1},
      {"CsModel", {"--model=cs@1.8"}, {"node 1.8 127.0.0.1"}, true,
       "problem: DM 0 (area code 0x82, the same in both modes) reads, but CIO 0 (0x80, a CV-mode code) is refused "
       "with end code 11 01 area classification missing: this controller takes CS/CJ-mode codes only",
       1},
      // A gateway or an older unit that knows DM alone: every tag outside D fails.
      {"KnowsDmAlone", {"--fault=dm-alone@1.8"}, {"node 1.8 127.0.0.1"}, true,
       "problem: DM 0 (area code 0x82) reads, but CIO 0 (0x80) is refused with end code 04 02 not supported by "
       "model/version: every tag of UnitID 2 outside D (CIO, W, H, A, timers, counters, EM ...) fails; the unit does "
       "not know this area: a gateway or an older unit that knows DM alone answers so.",
       1},
      // ... and one that answers memory reads, never 05 01 or 06 01: what answers is said, not "no answer".
      {"AnswersMemoryReadsAlone", {"--fault=no-controller-data@1.8"}, {"node 1.8 127.0.0.1"}, true,
       "note: it answers memory reads, but not the controller data read (05 01) nor the controller status read (06 "
       "01), as several gateways and older units do: its model and mode are unknown.",
       0},
      {"ProgramMode", {"--mode=program@1.8"}, {"node 1.8 127.0.0.1"}, true, "note: it is in program mode", 0},
      {"TcpNodeInUse", {"--fault=tcp-node-in-use=5"}, {"node 1.8 tcp 127.0.0.1", "tcp-node 5"}, false,
       "problem: node address in use: the FINS/TCP server via tcp 127.0.0.1:9600 says the node the bridge asks for "
       "is connected already (FINS/TCP error 0x21)",
       1},
      // ... and the advice holds: an automatic node is not the one in use.
      {"TcpNodeLeftAutomatic", {"--fault=tcp-node-in-use=5"}, {"node 1.8 tcp 127.0.0.1"}, true,
       "note: it answers, and DM 0 and CIO 0 read through the driver: nothing to change.", 0},
  };
  return cases;
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

template <class Each>
std::string joined(const std::vector<std::string>& parts, const std::string& between, Each each) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : between) + each(p);
  return out;
}

class DoctorPersonas : public HostPlant, public ::testing::WithParamInterface<PersonaCase> {
 protected:
  // UnitIDs 0 and 1 (0.1.0 and 1.7.0) over FINS/UDP to the healthy nodes of finsim, UnitID 2 as the case routes it.
  void writeConf(const std::vector<std::string>& lines) const {
    const std::string endpoint = finsim_->endpoint();
    std::string conf = "backend bridge\nlocal 0.9\nnode 0.1 " + endpoint + "\nnode 1.7 " + endpoint + "\n";
    for (const std::string& line : lines) conf += replaced(line, shownHost, endpoint) + "\n";
    dir_.write("clk_lib.conf", conf);
  }
};

// What is wrong, and what to change, for the ill entry; nothing to change for the healthy one beside it.
TEST_P(DoctorPersonas, NamesWhatIsWrongAndWhatToChangeBesideAHealthyEntry) {
  const PersonaCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startFinsim(c.finsim));
  writeConf(c.conf);
  const auto result = run({"--doctor"});
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err << result.out;
  EXPECT_NE(result.out.find("UnitID 1 (1.7.0): answered; model FINSIM, version 1.0.0; monitor mode, running; no error "
                            "flags\n  note: it answers, and DM 0 and CIO 0 read through the driver: nothing to "
                            "change.\n"),
            std::string::npos) << result.out;
  const auto at = result.out.find("UnitID 2 (1.8.0): ");
  ASSERT_NE(at, std::string::npos) << result.out;
  const std::string entry = result.out.substr(at);
  EXPECT_EQ(entry.rfind(std::string("UnitID 2 (1.8.0): ") + (c.answers ? "answered; " : "no answer: "), 0), 0u)
      << entry;
  EXPECT_NE(entry.find(replaced(c.says, shownEndpoint, finsim_->endpoint())), std::string::npos) << entry;
  // The ill entry is never also called well.
  if (c.exitCode != 0) {
    EXPECT_EQ(entry.find("nothing to change"), std::string::npos) << entry;
  }
  // An entry that answered anything is never said to have sent nothing back, nor given the checklists.
  if (c.answers) {
    EXPECT_EQ(entry.find("nothing came back"), std::string::npos) << entry;
    EXPECT_EQ(result.out.find("checklist for"), std::string::npos) << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, DoctorPersonas, ::testing::ValuesIn(personaCases()),
                         [](const auto& p) { return std::string(p.param.name); });

class DoctorJson : public HostPlant {};

// The same findings in JSON, one object an entry, for a plant of several ill controllers at once.
TEST_F(DoctorJson, TellsEachEntryOfAPlantOfFaults) {
  dir_.write("omron_clk_addr_tab", "0\t0.1.0\n1\t1.7.0\n2\t1.8.0\n3\t1.10.0\n4\t1.11.0\n");
  ASSERT_NO_FATAL_FAILURE(startFinsim(
      {"--fault=other-node@1.8", "--model=cs@1.10", "--fault=fatal-error@1.11", "--fault=end-code-flags@1.11"}));
  dir_.write("clk_lib.conf", "backend bridge\nlocal 0.9\ngateway " + finsim_->endpoint() + "\n");
  const auto result = run({"--doctor", "--json"});
  EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
  const auto lines = testsupport::splitLines(result.out);
  const std::string healthy = ",\"findings\":[{\"severity\":\"note\",\"text\":\"it answers, and DM 0 and CIO 0 read "
                              "through the driver: nothing to change.\"}]}";
  const std::vector<std::pair<std::string, std::string>> expected{
      {"{\"unit\":0,\"address\":\"0.1.0\",\"answered\":true,\"model\":\"FINSIM\",", healthy},
      {"{\"unit\":1,\"address\":\"1.7.0\",\"answered\":true,\"model\":\"FINSIM\",", healthy},
      {"{\"unit\":2,\"address\":\"1.8.0\",\"answered\":false,\"model\":null,",
       ",\"findings\":[{\"severity\":\"problem\",\"text\":\"answers came from 1.9.0, not from 1.8.0: "},
      {"{\"unit\":3,\"address\":\"1.10.0\",\"answered\":true,\"model\":\"FINSIM CS\",",
       ",\"findings\":[{\"severity\":\"problem\",\"text\":\"DM 0 (area code 0x82, the same in both modes) reads, "
       "but CIO 0 (0x80, a CV-mode code) is refused with end code 11 01 "},
      {"{\"unit\":4,\"address\":\"1.11.0\",\"answered\":true,\"model\":null,",
       ",\"findings\":[{\"severity\":\"problem\",\"text\":\"its replies flag a fatal CPU unit error (end code 00 "
       "80): "},
  };
  ASSERT_EQ(lines.size(), expected.size()) << result.out;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(lines[k].rfind(expected[k].first, 0), 0u) << lines[k];
    EXPECT_NE(lines[k].find(expected[k].second), std::string::npos) << lines[k];
  }
}

// docs/clkhost.md's examples of the doctor are the cases above: finsim's options,
// the route of 1.8, whether it answers and what the doctor says.
TEST(DoctorPersonasDocs, ShowsEachFaultAsTheTestsRunIt) {
  const std::string header =
      "| finsim | clk_lib.conf for 1.8 | answers | what `clkhost --doctor` says of UnitID 2 (1.8.0) |";
  const std::vector<std::string> lines = testsupport::splitLines(testsupport::readFile(DOCS_DIR "/clkhost.md"));
  auto at = std::find(lines.begin(), lines.end(), header);
  ASSERT_TRUE(at != lines.end()) << "no table headed " << header;
  std::string found;
  for (at += 2; at != lines.end() && at->starts_with("|"); ++at) found += *at + "\n";
  std::string expected;
  const auto code = [](const std::string& s) { return "`" + s + "`"; };
  for (const PersonaCase& c : personaCases()) {
    expected += "| " + joined(c.finsim, " ", code) + " | " + joined(c.conf, ", ", code) + " | " +
                (c.answers ? "yes" : "no") + " | `" + c.says + "` |\n";
  }
  EXPECT_EQ(found, expected) << "docs/clkhost.md's table should read:\n" << header << "\n|---|---|---|---|\n" << expected;
}

}  // namespace
