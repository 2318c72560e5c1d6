// The doctor's diagnosis: from the facts a scan gathered about one entry of
// the address table to sentences that say what is wrong and what to change.

#include "commission/doctor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "clk/api/clk_errors.h"

namespace {

using host::FailureKind;
using commission::DoctorSeverity;

host::Failure failure(FailureKind kind, const std::string& text = "x") { return host::makeFailure(kind, text); }

host::Failure endCode(std::uint16_t code) {
  host::Failure f = failure(FailureKind::endCode, "erroneous reply");
  f.endCode = code;
  return f;
}

host::Failure linkError(FailureKind kind, std::int32_t code, const char* via = "") {
  host::Failure f = failure(kind);
  f.clkError = code;
  f.where = host::Where{2, *via == '\0' ? "" : "1.8.0", via};
  return f;
}

host::Failure timeout(const char* via = "") {
  host::Failure f = failure(FailureKind::timeout, "timeout");
  f.waitedMs = 1000;
  f.where = host::Where{2, *via == '\0' ? "" : "1.8.0", via};
  return f;
}

host::Failure waitedOut() {
  host::Failure f = failure(FailureKind::noReply, "no reply of the expected length");
  f.waitedMs = 1001;
  return f;
}

host::Failure droppedAnswers(ClkDropReason reason, const char* from) {
  host::Failure f = timeout();
  f.dropped = host::DroppedAnswers{reason, from, 1};
  return f;
}

// UnitID 2 at 1.8.0 as a healthy controller answers: model, monitor mode, running, both probes read.
commission::ScanEntry healthy() {
  commission::ScanEntry e;
  e.unitId = 2;
  e.address = "1.8.0";
  e.data = fins::ControllerData{"FINSIM", "1.0.0"};
  e.status = fins::ControllerStatus{0x01, 0x02, 0, 0, 0, 0, ""};
  e.dmProbe = host::Failure{};
  e.cioProbe = host::Failure{};
  return e;
}

// The scan's facts when the controller data read failed: the status read was then skipped as offline.
commission::ScanEntry silent(const host::Failure& why) {
  commission::ScanEntry e;
  e.unitId = 2;
  e.address = "1.8.0";
  e.dataFailure = why;
  e.statusFailure = host::offlineFailure(2, why);
  return e;
}

// Both reads answered with one end code; the probes as given.
commission::ScanEntry answeredWith(std::uint16_t code, std::optional<host::Failure> dm = {}, std::optional<host::Failure> cio = {}) {
  commission::ScanEntry e = silent(endCode(code));
  e.statusFailure = endCode(code);
  e.dmProbe = std::move(dm);
  e.cioProbe = std::move(cio);
  return e;
}

commission::ScanEntry with(commission::ScanEntry e, const std::function<void(commission::ScanEntry&)>& change) {
  change(e);
  return e;
}

struct DoctorCase {
  const char* name;
  commission::ScanEntry entry;
  bool answered;
  // Each finding in order: its severity and words it must hold.
  std::vector<std::pair<DoctorSeverity, std::vector<std::string>>> findings;
  std::vector<std::string> absent = {};  // words no finding may hold
};

void PrintTo(const DoctorCase& c, std::ostream* os) { *os << c.name; }

class Doctor : public ::testing::TestWithParam<DoctorCase> {};

TEST_P(Doctor, SaysWhatIsWrongAndWhatToChange) {
  const DoctorCase& c = GetParam();
  EXPECT_EQ(commission::answered(c.entry), c.answered);
  const std::vector<commission::DoctorFinding> found = commission::diagnose(c.entry);
  ASSERT_EQ(found.size(), c.findings.size()) << commission::formatDoctor(c.entry, found);
  bool problem = false;
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_EQ(found[k].severity, c.findings[k].first) << found[k].text;
    for (const std::string& words : c.findings[k].second) {
      EXPECT_NE(found[k].text.find(words), std::string::npos) << "'" << words << "' in: " << found[k].text;
    }
    problem = problem || c.findings[k].first == DoctorSeverity::problem;
  }
  EXPECT_EQ(commission::anyProblem(found), problem);
  for (const std::string& words : c.absent) {
    for (const commission::DoctorFinding& f : found) EXPECT_EQ(f.text.find(words), std::string::npos) << f.text;
  }
}

constexpr auto P = DoctorSeverity::problem;
constexpr auto N = DoctorSeverity::note;

INSTANTIATE_TEST_SUITE_P(
    Cases, Doctor,
    ::testing::Values(
        DoctorCase{"Healthy", healthy(), true, {{N, {"DM 0 and CIO 0 read through the driver: nothing to change"}}}},
        DoctorCase{"NoAnswer", silent(timeout()), false,
                   {{P, {"no answer: nothing came back", "checklists below (an entry that does not answer; answers "
                         "over FINS/UDP)"}}},
                   {"firewall"}},
        // An answer sent to another port than the request's never comes back: only advice can tell.
        DoctorCase{"NoAnswerNamesHowTheRequestWent", silent(timeout("udp 192.0.2.8:9600")), false,
                   {{P, {"no answer via udp 192.0.2.8:9600: ", "answers over FINS/UDP"}}}},
        // Over FINS/TCP, or inside the embedded simulator, where a UDP answer goes is beside the point.
        DoctorCase{"NoAnswerOverTcp", silent(timeout("tcp 192.0.2.8:9600")), false,
                   {{P, {"no answer via tcp 192.0.2.8:9600: ", "checklist below (an entry that does not answer)"}}},
                   {"FINS/UDP"}},
        DoctorCase{"NoAnswerInTheEmbeddedSimulator", silent(timeout("embedded simulator")), false,
                   {{P, {"no answer via embedded simulator: "}}}, {"FINS/UDP"}},
        // Without the channel: ReadMedia waited out the receive's timeout.
        DoctorCase{"NoAnswerThroughTheVendorsLibrary",
                   silent(waitedOut()), false, {{P, {"no answer: ", "an entry that does not answer"}}}},
        DoctorCase{"AnswersFromAnotherAddress", silent(droppedAnswers(ClkDropReason::otherSource, "1.9.0")), false,
                   {{P, {"answers came from 1.9.0, not from 1.8.0", "entry of UnitID 2", "omron_clk_addr_tab"}}}},
        DoctorCase{"AnswerByAnotherEndpoint", silent(droppedAnswers(ClkDropReason::otherEndpoint, "1.8.0")), false,
                   {{P, {"another IP address or port than its route names", "clk_lib.conf"}}}},
        DoctorCase{"AnswersOfNoRequest", silent(droppedAnswers(ClkDropReason::unknownSid, "1.8.0")), false,
                   {{P, {"belong to no request of this host", "local in clk_lib.conf"}}}},
        DoctorCase{"LateAnswers", silent(droppedAnswers(ClkDropReason::late, "1.8.0")), false,
                   {{P, {"after the receive had given up"}}}},
        DoctorCase{"LocalNodeNotInNetwork", silent(endCode(0x0101)), false,
                   {{P, {"end code 01 01 local node not in network", "routing tables list network 1"}}}},
        DoctorCase{"RetriesFailed", silent(endCode(0x0103)), false,
                   {{P, {"end code 01 03 retries failed", "routing tables"}}}},
        DoctorCase{"DestinationNotInNetwork", silent(endCode(0x0201)), false,
                   {{P, {"end code 02 01 destination node not in network: 1.8.0 cannot be reached", "routing tables",
                         "node number in the entry of UnitID 2"}}}},
        DoctorCase{"DestinationBusy", silent(endCode(0x0204)), false,
                   {{P, {"end code 02 04 destination node busy", "routing tables"}}}},
        DoctorCase{"RelayReported", silent(endCode(0x8205)), false,
                   {{P, {"end code 82 05 response timeout, reported by a relay", "cannot be reached"}}}},
        DoctorCase{"RoutingTableError", silent(endCode(0x0503)), false, {{P, {"routing tables are missing or wrong"}}}},
        DoctorCase{"HeaderError", answeredWith(0x1005), true, {{P, {"end code 10 05 header error", "CV mode against CS/CJ mode"}}}},
        DoctorCase{"AreaCodeRefused", answeredWith(0x1101), true,
                   {{P, {"end code 11 01 area classification missing", "CV-mode codes"}}}},
        DoctorCase{"DmReadsButCioIsRefused", with(healthy(), [](auto& e) { e.cioProbe = endCode(0x1101); }), true,
                   {{P, {"DM 0 (area code 0x82", "CIO 0 (0x80, a CV-mode code) is refused with end code 11 01",
                         "CS/CJ-mode codes only", "answers D alone"}}}},
        DoctorCase{"TcpNodeInUse",
                   silent(linkError(FailureKind::receiveFailed, clk::error::fromFinsTcpError(0x21), "tcp 192.0.2.8:9600")),
                   false,
                   {{P, {"node address in use: the FINS/TCP server via tcp 192.0.2.8:9600", "0x21", "tcp-node",
                         "automatic"}}}},
        DoctorCase{"TcpNodeIsTheServers", silent(linkError(FailureKind::receiveFailed, clk::error::fromFinsTcpError(0x24))),
                   false, {{P, {"0x24", "other than the server's"}}}},
        DoctorCase{"TcpAllConnectionsInUse",
                   silent(linkError(FailureKind::receiveFailed, clk::error::fromFinsTcpError(0x20))), false,
                   {{P, {"all its connections in use"}}}},
        DoctorCase{"NotAFinsTcpServer", silent(linkError(FailureKind::receiveFailed, clk::error::fromFinsTcpError(0x01))),
                   false, {{P, {"no FINS/TCP server", "tcp_not_fins"}}}},
        DoctorCase{"ConnectFailed", silent(linkError(FailureKind::receiveFailed, clk::error::connectFailed)), false,
                   {{P, {"no FINS/TCP connection could be made", "firewall"}}}},
        DoctorCase{"ConnectRefused",
                   silent(linkError(FailureKind::sendFailed, clk::error::connectRefused, "tcp 192.0.2.8:9600")), false,
                   {{P, {"connection was refused via tcp 192.0.2.8:9600: nothing listens", "clk_lib.conf",
                         "FINS/TCP service"}}}},
        DoctorCase{"PortUnreachable",
                   silent(linkError(FailureKind::receiveFailed, clk::error::portUnreachable, "udp 192.0.2.8:9600")),
                   false,
                   {{P, {"met port unreachable via udp 192.0.2.8:9600: nothing listens", "clk_lib.conf",
                         "FINS/UDP service"}}}},
        DoctorCase{"HandshakeFailed", silent(linkError(FailureKind::receiveFailed, clk::error::handshakeFailed)), false,
                   {{P, {"node address exchange did not complete"}}}},
        DoctorCase{"ConnectionLost", silent(linkError(FailureKind::receiveFailed, clk::error::connectionLost)), false,
                   {{P, {"closed while a request was in flight"}}}},
        DoctorCase{"Demoted", silent(linkError(FailureKind::sendFailed, clk::error::demoted)), false,
                   {{P, {"skips it for now", "demoted"}}}},
        DoctorCase{"NoRoute", silent(linkError(FailureKind::noRoute, clk::error::noRoute)), false,
                   {{P, {"no route to 1.8.0", "covers network 1 to clk_lib.conf"}}}},
        DoctorCase{"FatalErrorFlags", with(healthy(), [](auto& e) { e.status->fatalErrors = 0x0100; }), true,
                   {{P, {"fatal error (flags 0x0100)", "error log"}}}},
        DoctorCase{"NonFatalErrorFlags",
                   with(healthy(),
                        [](auto& e) {
                          e.status->nonFatalErrors = 0x0020;
                          e.status->falNumber = 12;
                          e.status->errorMessage = "BATTERY LOW";
                        }),
                   true, {{P, {"non-fatal error (flags 0x0020, FAL 12, message \"BATTERY LOW\")"}}}},
        DoctorCase{"NonFatalFlagInTheEndCode", with(healthy(), [](auto& e) { e.nonFatalCpuError = true; }), true,
                   {{P, {"end code 00 40"}}}},
        // A controller with a fatal error flags every end code, 00 80, and its status read then fails too.
        DoctorCase{"FatalFlagInEveryEndCode", answeredWith(0x0080, endCode(0x0080), endCode(0x0080)), true,
                   {{P, {"its replies flag a fatal CPU unit error (end code 00 80)", "error log"}}},
                   {"nothing to change"}},
        DoctorCase{"FatalFlagsBesideTheStatusFlagsAreToldOnce",
                   with(healthy(), [](auto& e) {
                     e.status->fatalErrors = 0x0001;
                     e.dmProbe = endCode(0x0080);
                   }),
                   true, {{P, {"fatal error (flags 0x0001)"}}}, {"end code 00 80"}},
        DoctorCase{"NonFatalFlagOnARefusedAreaCode", with(healthy(), [](auto& e) { e.cioProbe = endCode(0x1141); }),
                   true,
                   {{P, {"CIO 0 (0x80, a CV-mode code) is refused", "CS/CJ-mode codes only"}},
                    {P, {"its replies flag a non-fatal CPU unit error (end code 11 41)"}}}},
        DoctorCase{"ProgramMode", with(healthy(), [](auto& e) { e.status->mode = 0x00; }), true,
                   {{N, {"program mode"}}}},
        DoctorCase{"OlderModelWithoutTheCommands", answeredWith(0x0401, host::Failure{}, host::Failure{}), true,
                   {{N, {"end code 04 01 undefined command", "older model"}}}},
        // A probe's own end code is told beside the one the scan's commands gave.
        DoctorCase{"OlderModelWhoseDmIsShort", answeredWith(0x0401, endCode(0x1104), host::Failure{}), true,
                   {{N, {"older model"}}, {P, {"reading DM 0 through the driver failed: erroneous reply"}}}},
        DoctorCase{"AnotherFamilysReplyLength",
                   with(healthy(),
                        [](auto& e) {
                          e.data.reset();
                          e.dataFailure = failure(FailureKind::wrongLength);
                          e.dataFailure.receivedLength = 70;
                        }),
                   true, {{N, {"with 70 bytes where CS/CJ- and CV-series controllers give 96"}}}},
        // A unit that knows DM alone refuses the rest with 04 02, or 04 01, named alike; its tags outside D fail.
        DoctorCase{"KnowsDmAloneRefusing0402", answeredWith(0x0402, host::Failure{}, endCode(0x0402)), true,
                   {{P, {"DM 0 (area code 0x82) reads, but CIO 0 (0x80) is refused with end code 04 02 not supported "
                         "by model/version: every tag of UnitID 2 outside D", "a gateway or an older unit",
                         "Keep its tags in D"}},
                    {N, {"older model"}}},
                   {"nothing to change"}},
        DoctorCase{"KnowsDmAloneRefusing0401", answeredWith(0x0401, host::Failure{}, endCode(0x0401)), true,
                   {{P, {"CIO 0 (0x80) is refused with end code 04 01 undefined command: every tag of UnitID 2 "
                         "outside D", "a gateway or an older unit"}},
                    {N, {"older model"}}}},
        // Refused reads are told even when the scan's commands were refused with the same end code.
        DoctorCase{"KnowsNoMemoryRead", answeredWith(0x0402, endCode(0x0402), endCode(0x0402)), true,
                   {{N, {"older model"}},
                    {P, {"reading DM 0 through the driver failed: erroneous reply: every D tag of UnitID 2 fails",
                         "no controller"}},
                    {P, {"reading CIO 0 through the driver failed: erroneous reply: every CIO tag of UnitID 2 fails",
                         "knows DM alone"}}}},
        DoctorCase{"DmRefusedPastItsEnd", with(healthy(), [](auto& e) { e.dmProbe = endCode(0x1103); }), true,
                   {{P, {"reading DM 0 through the driver failed: erroneous reply: every D tag of UnitID 2 fails",
                         "past the end of the controller's area"}}}},
        DoctorCase{"CioRefusedWithAnEndCodeWithoutAdvice", with(healthy(), [](auto& e) { e.cioProbe = endCode(0x2002); }),
                   true, {{P, {"reading CIO 0 through the driver failed: erroneous reply: every CIO tag of UnitID 2 fails."}}}},
        // Many gateways and older units leave 05 01 and 06 01 unanswered and answer memory reads.
        DoctorCase{"AnswersMemoryReadsAlone",
                   with(silent(timeout("udp 192.0.2.8:9600")),
                        [](auto& e) {
                          e.dmProbe = host::Failure{};
                          e.cioProbe = host::Failure{};
                        }),
                   true,
                   {{N, {"it answers memory reads, but not the controller data read (05 01) nor the controller status "
                         "read (06 01)", "its model and mode are unknown"}}},
                   {"nothing came back", "no answer", "firewall", "checklist"}},
        DoctorCase{"AnswersMemoryReadsAloneAndRefusesCio",
                   with(silent(timeout()),
                        [](auto& e) {
                          e.dmProbe = host::Failure{};
                          e.cioProbe = endCode(0x0402);
                        }),
                   true,
                   {{P, {"CIO 0 (0x80) is refused with end code 04 02", "outside D"}},
                    {N, {"it answers memory reads, but not the controller data read (05 01)"}}},
                   {"nothing came back"}},
        // A silent unit's probes go unanswered too: still no answer.
        DoctorCase{"SilentToTheProbesToo",
                   with(silent(timeout()),
                        [](auto& e) {
                          e.dmProbe = timeout();
                          e.cioProbe = host::offlineFailure(2, timeout());
                        }),
                   false, {{P, {"no answer: nothing came back"}}}},
        DoctorCase{"ProbeFailsOtherwise",
                   with(healthy(), [](auto& e) { e.dmProbe = failure(FailureKind::wrongLength, "reply of the wrong length"); }),
                   true, {{P, {"reading DM 0 through the driver failed: reply of the wrong length"}}}}),
    [](const auto& p) { return std::string(p.param.name); });

std::string findingsText(const commission::ScanEntry& e) {
  std::string out;
  for (const commission::DoctorFinding& f : commission::diagnose(e)) out += f.text + "\n";
  return out;
}

// 04 01 (undefined command) and 04 02 (not supported by model/version) both say the unit does not know the
// read: the same findings, the end code's own words aside.
TEST(DoctorRefusals, NameUndefinedCommandAndNotSupportedAlike) {
  const auto entries = [](std::uint16_t code) {
    return std::vector<commission::ScanEntry>{
        answeredWith(code, host::Failure{}, endCode(code)), answeredWith(code, endCode(code), endCode(code)),
        with(silent(timeout()), [code](auto& e) {
          e.dmProbe = host::Failure{};
          e.cioProbe = endCode(code);
        })};
  };
  const auto undefined = entries(0x0401), notSupported = entries(0x0402);
  for (std::size_t k = 0; k < undefined.size(); ++k) {
    std::string a = findingsText(undefined[k]), b = findingsText(notSupported[k]);
    for (std::string* text : {&a, &b}) {
      for (const char* code : {"04 01 undefined command", "04 02 not supported by model/version"}) {
        for (auto at = text->find(code); at != std::string::npos; at = text->find(code)) text->replace(at, std::strlen(code), "CODE");
      }
    }
    EXPECT_EQ(a, b) << "case " << k;
    EXPECT_TRUE(commission::anyProblem(commission::diagnose(undefined[k]))) << a;
  }
}

commission::ScanEntry asUnit(commission::ScanEntry e, std::uint8_t unitId, const char* address) {
  e.unitId = unitId;
  e.address = address;
  return e;
}

// A run of the doctor: each entry's findings follow what was seen of it, and
// the advice shared by entries alike comes once, after them all.
struct RunCase {
  const char* name;
  std::vector<commission::ScanEntry> entries;
  bool json;
  std::vector<std::string> inOrder;  // words the output holds, in this order
  int silentChecklists;              // how often the checklist for silent entries is told
  int udpChecklists;                 // ... and the one on FINS/UDP answers
  bool allWell;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DoctorRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(DoctorRun, AdvisesEachEntryByWhatWasSeenAndTellsEachChecklistOnce) {
  const RunCase& c = GetParam();
  bool allWell = false;
  const std::string out = commission::formatDoctorRun(c.entries, c.json, allWell);
  EXPECT_EQ(allWell, c.allWell) << out;
  std::size_t at = 0;
  for (const std::string& words : c.inOrder) {
    at = out.find(words, at);
    ASSERT_NE(at, std::string::npos) << "'" << words << "' in order in:\n" << out;
  }
  EXPECT_EQ(occurrences(out, "no firewall drops FINS"), c.silentChecklists) << out;
  EXPECT_EQ(occurrences(out, "set to answer to a fixed port (9600)"), c.udpChecklists) << out;
  EXPECT_EQ(occurrences(out, "local-port 9600 in clk_lib.conf"), c.udpChecklists) << out;
}

const commission::ScanEntry silentOverUdp = silent(timeout("udp 192.0.2.8:9600"));
const commission::ScanEntry refused =
    asUnit(silent(linkError(FailureKind::sendFailed, clk::error::connectRefused, "tcp 192.0.2.9:9600")), 3, "1.9.0");

INSTANTIATE_TEST_SUITE_P(
    Cases, DoctorRun,
    ::testing::Values(
        RunCase{"TwoSilentOverUdp",
                {silentOverUdp, asUnit(silent(timeout("udp 192.0.2.9:9600")), 3, "1.9.0")},
                false,
                {"UnitID 2 (1.8.0)", "  problem: no answer via udp 192.0.2.8:9600: nothing came back",
                 "UnitID 3 (1.9.0)", "  problem: no answer via udp 192.0.2.9:9600: nothing came back",
                 "\nchecklist for an entry that does not answer: check that its entry in omron_clk_addr_tab",
                 "\nchecklist for answers over FINS/UDP: Over FINS/UDP a controller sends its answer"},
                1, 1, false},
        RunCase{"SilentOverTcpBesideARefusal",
                {silent(timeout("tcp 192.0.2.8:9600")), refused},
                false,
                {"  problem: no answer via tcp 192.0.2.8:9600", "  problem: the FINS/TCP connection was refused via tcp "
                 "192.0.2.9:9600: nothing listens", "\nchecklist for an entry that does not answer: "},
                1, 0, false},
        RunCase{"RefusedAndAnsweredFromElsewhereNeedNoChecklist",
                {refused, asUnit(silent(droppedAnswers(ClkDropReason::otherSource, "1.9.0")), 4, "1.8.0")},
                false,
                {"  problem: the FINS/TCP connection was refused", "  problem: answers came from 1.9.0, not from 1.8.0"},
                0, 0, false},
        RunCase{"Healthy", {healthy()}, false, {"nothing to change"}, 0, 0, true},
        RunCase{"MemoryReadsAloneNeedNoChecklist",
                {with(silent(timeout("udp 192.0.2.8:9600")),
                      [](auto& e) {
                        e.dmProbe = host::Failure{};
                        e.cioProbe = host::Failure{};
                      })},
                false, {"UnitID 2 (1.8.0): answered; model unknown: timeout", "  note: it answers memory reads"}, 0, 0,
                true},
        RunCase{"DmAloneIsAProblem", {answeredWith(0x0402, host::Failure{}, endCode(0x0402))}, false,
                {"  problem: DM 0 (area code 0x82) reads, but CIO 0 (0x80) is refused"}, 0, 0, false},
        RunCase{"JsonTellsTheChecklistsInAnObjectOfTheirOwn",
                {silentOverUdp, asUnit(silentOverUdp, 3, "1.9.0")},
                true,
                {"{\"unit\":2,", "\"text\":\"no answer via udp 192.0.2.8:9600: ", "{\"unit\":3,",
                 "]}\n{\"checklists\":[{\"for\":\"an entry that does not answer\",\"text\":\"check that its entry",
                 "{\"for\":\"answers over FINS/UDP\",\"text\":\"Over FINS/UDP", "\"}]}\n"},
                1, 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct Refusal {
  const char* name;
  std::uint16_t endCode;
  std::uint8_t areaCode;
  const char* says;  // empty: no advice beyond the end code's own text
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusalAdvice : public ::testing::TestWithParam<Refusal> {};

// A memory read refused by the controller tells its family, or where the word lies.
TEST_P(RefusalAdvice, TellsWhatTheRefusalSaysOfTheController) {
  const std::string advice = commission::refusalAdvice(GetParam().endCode, GetParam().areaCode);
  if (*GetParam().says == '\0') {
    EXPECT_EQ(advice, "");
  } else {
    EXPECT_NE(advice.find(GetParam().says), std::string::npos) << advice;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalAdvice,
    ::testing::Values(
        Refusal{"CvModeCodeMissing", 0x1101, 0x80, "takes CS/CJ-mode codes only"},
        Refusal{"CvModeCodeMissingAnswersDAlone", 0x1101, 0x81, "answers D alone"},
        Refusal{"HeaderErrorForACvModeCode", 0x1005, 0x90, "takes CS/CJ-mode codes only"},
        Refusal{"FlaggedEndCode", 0x1141, 0x80, "takes CS/CJ-mode codes only"},
        Refusal{"DmMissing", 0x1101, 0x82, "no DM area"},
        Refusal{"CurrentEmBankPastACsCjBank", 0x1103, 0x98, "from word 0xE000"},
        Refusal{"WordPastTheArea", 0x1103, 0x82, "past the end of the controller's area"},
        Refusal{"WordsPastTheArea", 0x1104, 0x80, "past the end of the controller's area"},
        Refusal{"UnknownAreaRefusedNotSupported", 0x0402, 0x80, "knows DM alone"},
        Refusal{"UnknownAreaRefusedUndefined", 0x0401, 0xB0, "knows DM alone"},
        Refusal{"NoDmRead", 0x0402, 0x82, "no controller"},
        Refusal{"AccessSize", 0x1102, 0x82, ""},
        Refusal{"ReadNotPossible", 0x2002, 0x82, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DoctorOutput, ListsTheFindingsUnderTheScanLineAndInJson) {
  const commission::ScanEntry e = with(healthy(), [](auto& x) { x.status->fatalErrors = 1; });
  const auto findings = commission::diagnose(e);
  EXPECT_EQ(commission::formatDoctor(e, findings),
            commission::formatScanLine(e) + "  problem: " + findings[0].text + "\n");
  const std::string json = commission::formatDoctorJson(e, findings);
  EXPECT_EQ(json.rfind("{\"unit\":2,\"address\":\"1.8.0\",\"answered\":true,\"model\":\"FINSIM\",", 0), 0u) << json;
  EXPECT_NE(json.find(",\"findings\":[{\"severity\":\"problem\",\"text\":\"its CPU unit reports a fatal error"),
            std::string::npos) << json;
}

}  // namespace
