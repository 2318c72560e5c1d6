#include "commission/doctor.h"

#include <array>
#include <cstdio>
#include <optional>

#include "clk/api/clk_errors.h"
#include "clk/clk_config.h"
#include "fins/fins_commands.h"
#include "fins/fins_end_codes.h"
#include "fins/fins_header.h"
#include "fins/fins_tcp.h"
#include "interface/host_contract.h"
#include "output/output.h"
#include "text/text.h"

namespace commission {
namespace {

DoctorFinding problem(std::string text) { return DoctorFinding{DoctorSeverity::problem, std::move(text)}; }
DoctorFinding note(std::string text) { return DoctorFinding{DoctorSeverity::note, std::move(text)}; }

// "00 80": an end code as it travels, flags and all.
std::string codeBytes(std::uint16_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X %02X", static_cast<unsigned>(code >> 8), static_cast<unsigned>(code & 0xFF));
  return text;
}

std::string unitText(const ScanEntry& e) { return "UnitID " + std::to_string(e.unitId); }

// " via udp 192.0.2.8:9600" when the link library told how the request went.
std::string viaText(const host::Failure& f) { return f.where && !f.where->via.empty() ? " via " + f.where->via : ""; }

// The network and node of "1.8.0", for sentences about routing.
std::string networkOf(const std::string& address) { return address.substr(0, address.find('.')); }

const host::Failure& firstFailure(const ScanEntry& e) { return e.dataFailure.failed() ? e.dataFailure : e.statusFailure; }

// The FINS port and our source node unless clk_lib.conf sets them, as the sentences write them.
std::string finsPortText() { return std::to_string(fins::finsPort); }
std::string defaultLocalNodeText() {
  const clk::ClkConfig defaults;
  return std::to_string(defaults.localNetwork) + "." + std::to_string(defaults.localNode);
}

// Advice told once a run after the entries: its heading, and its text.
struct Checklist {
  DoctorChecklist which;
  const char* title;
  std::string (*text)();
};

constexpr std::array checklists{
    Checklist{silentChecklist, "an entry that does not answer",
              [] {
                return "check that its entry in omron_clk_addr_tab is the controller's own network.node.unit, that its "
                       "route in clk_lib.conf (a node, network or gateway line) names the IP address and port of the "
                       "controller or its gateway (" + finsPortText() + " unless set otherwise), that no firewall drops "
                       "FINS (UDP or TCP port " + finsPortText() + ") between this PC and it, and that it is switched on.";
              }},
    // Where a FINS/UDP answer goes is the controller's choice: nothing of it comes back to tell.
    Checklist{udpAnswerChecklist, "answers over FINS/UDP",
              [] {
                return "Over FINS/UDP a controller sends its answer to the IP address its node table gives our source "
                       "node (local in clk_lib.conf, " + defaultLocalNodeText() + " unless set), and to a UDP port: that "
                       "node must map to this PC, and the port must be the one the request came from, which the system "
                       "picks for the bridge unless local-port in clk_lib.conf names it. A controller set to answer to a "
                       "fixed port (" + finsPortText() + ") sends its answers past the bridge: set it to answer to the "
                       "request's port, or reach it over FINS/TCP (tcp in its route), whose answers come back on their "
                       "own connection, or have the bridge send from that port (local-port " + finsPortText() +
                       " in clk_lib.conf).";
              }},
};

std::string checklistTitle(DoctorChecklist c) {
  for (const Checklist& list : checklists) {
    if (list.which == c) return list.title;
  }
  return std::string();
}

// The UDP advice holds unless the request is known to have gone another way.
bool mayHaveGoneOverUdp(const std::string& via) { return via.empty() || via.starts_with("udp "); }

// A FINS/TCP server's refusals, by the error code of its header: what it says, and what to change.
struct TcpRefusal {
  std::uint32_t code;
  const char* lead;    // before "the FINS/TCP server via ..."
  const char* says;    // after it
  const char* change;  // after the code
};

constexpr std::array tcpRefusals{
    TcpRefusal{fins::tcperror::nodeAlreadyConnected, "node address in use: ",
               "says the node the bridge asks for is connected already (FINS/TCP error 0x21)",
               "another client holds it. Give tcp-node in clk_lib.conf a node no other client uses, or leave tcp-node "
               "out for an automatic one."},
    TcpRefusal{fins::tcperror::allConnectionsInUse, "", "has all its connections in use (FINS/TCP error 0x20)",
               "close the clients it no longer needs."},
    TcpRefusal{fins::tcperror::protectedNode, "", "protects the node from this PC's IP address (FINS/TCP error 0x22)",
               "allow this PC in the controller's FINS/TCP settings."},
    TcpRefusal{fins::tcperror::clientNodeOutOfRange, "",
               "refuses the node asked for as out of range (FINS/TCP error 0x23)",
               "give tcp-node in clk_lib.conf a node from 1 to 254."},
    TcpRefusal{fins::tcperror::sameNodeAsServer, "", "has the node asked for as its own (FINS/TCP error 0x24)",
               "give tcp-node in clk_lib.conf a node other than the server's."},
    TcpRefusal{fins::tcperror::noNodeAddressLeft, "", "has no node left to hand out (FINS/TCP error 0x25)",
               "set tcp-node in clk_lib.conf, or free connections."},
};

// A FINS/TCP server refused the connection with the error code of its header.
DoctorFinding tcpServerFinding(std::int32_t code, const std::string& via) {
  const auto header = static_cast<std::uint32_t>(code - clk::error::finsTcpBase);
  for (const TcpRefusal& r : tcpRefusals) {
    if (r.code == header) {
      return problem(std::string(r.lead) + "the FINS/TCP server" + via + " " + r.says + ": " + r.change);
    }
  }
  return problem("the endpoint" + via + " refused the bridge's FINS/TCP frames (" + host::describeClkError(code) +
                 "): it is no FINS/TCP server as the bridge expects; check the port of its route in clk_lib.conf.");
}

// Answers came, but not as the answers to our requests.
std::optional<DoctorFinding> droppedFinding(const ScanEntry& e, const host::DroppedAnswers& d) {
  switch (d.reason) {
    case ClkDropReason::otherSource:
      return problem("answers came from " + d.from + ", not from " + e.address + ": the controller's network or node "
                     "number differs from its entry in omron_clk_addr_tab, or a gateway answers in its name. Make the "
                     "entry of " + unitText(e) + " the controller's own network.node.unit.");
    case ClkDropReason::otherEndpoint:
      return problem("an answer from " + d.from + " came from another IP address or port than its route names: the "
                     "controller answers from an address the bridge did not send to (a second network card, address "
                     "translation, a port other than " + finsPortText() + "). Make its route in clk_lib.conf name the address and port "
                     "it answers from.");
    case ClkDropReason::unknownSid:
      return problem("answers came from " + d.from + " that belong to no request of this host: another FINS client "
                     "on this PC uses the same FINS node, or the controller sends another host's answers here. Give "
                     "each client its own node (local in clk_lib.conf).");
    case ClkDropReason::late:
      return problem("its answers came after the receive had given up (" + std::to_string(contract::receiveTimeoutMs) +
                     " ms): the controller, a gateway or the network is slow; check the network's load and the "
                     "gateways between.");
    case ClkDropReason::notResponse:
    case ClkDropReason::otherKind:
      return problem("messages that are no FINS answers came to this PC's FINS port: something else sends there; "
                     "find what else talks to this PC.");
    default: return std::nullopt;
  }
}

// Nothing at all came back: the checklists after the entries say where to look.
DoctorFinding silentFinding(const host::Failure& f, const std::string& via) {
  const bool udp = mayHaveGoneOverUdp(f.where ? f.where->via : "");
  DoctorFinding found = problem("no answer" + via + ": nothing came back, neither an answer nor a refusal; work " +
                                "through the checklist" + (udp ? "s" : "") + " below (" + checklistTitle(silentChecklist) +
                                (udp ? "; " + checklistTitle(udpAnswerChecklist) : std::string()) + ").");
  found.checklists = static_cast<std::uint8_t>(silentChecklist | (udp ? udpAnswerChecklist : 0));
  return found;
}

// Why nothing came back from the entry: the link's failure, in words.
DoctorFinding linkFinding(const ScanEntry& e, const host::Failure& f) {
  const std::string via = viaText(f);
  if (host::isDemotion(f)) {
    return problem("the link library skips it for now: it did not answer its last requests (demoted). It is asked "
                   "again when the demotion period is over; run the doctor then to learn why.");
  }
  if (f.clkError && *f.clkError > clk::error::finsTcpBase) return tcpServerFinding(*f.clkError, via);
  if (f.clkError == clk::error::connectRefused || f.clkError == clk::error::portUnreachable) {
    const bool tcp = f.clkError == clk::error::connectRefused;
    return problem(std::string(tcp ? "the FINS/TCP connection was refused" : "the FINS/UDP request met port unreachable") +
                   via + ": nothing listens at the address and port of its route in clk_lib.conf (a node, network "
                   "or gateway line); check that route and that the controller's FINS/" + (tcp ? "TCP" : "UDP") +
                   " service is on.");
  }
  if (f.clkError == clk::error::connectFailed) {
    return problem("no FINS/TCP connection could be made" + via + ": nothing accepts connections at the address and "
                   "port of its route in clk_lib.conf (a node, network or gateway line), or a firewall refuses them; "
                   "check that route, that the controller's FINS/TCP service is on, and the firewall.");
  }
  if (f.clkError == clk::error::handshakeFailed) {
    return problem("a FINS/TCP connection was made" + via + ", but the node address exchange did not complete: the "
                   "port is no FINS/TCP server (" + finsPortText() + " unless set otherwise), or the server is overloaded; check the "
                   "port of its route in clk_lib.conf.");
  }
  if (f.clkError == clk::error::connectionLost) {
    return problem("the FINS/TCP connection" + via + " closed while a request was in flight: the server closes it "
                   "(for another client with the same node, or too many clients); check its FINS/TCP settings.");
  }
  if (f.kind == host::FailureKind::noRoute) {
    return problem("the link library has no route to " + e.address + ": add a node, network or gateway line that "
                   "covers network " + networkOf(e.address) + " to clk_lib.conf.");
  }
  if (f.dropped) {
    if (auto found = droppedFinding(e, *f.dropped)) return *found;
  }
  if (host::meansNoAnswer(f)) return silentFinding(f, via);
  return problem("the request could not be carried (" + f.text + "); see quellon.log and the link library's settings.");
}

// What a network end code tells, by its main byte, and what to change: said is the end code in words, network
// the entry's network.
struct NetworkEndCodeAdvice {
  std::uint8_t main;
  std::string (*text)(const ScanEntry& e, const std::string& said, const std::string& network);
};

constexpr std::array networkEndCodeAdvice{
    NetworkEndCodeAdvice{fins::endcodemain::localNode,
                         [](const ScanEntry&, const std::string& said, const std::string& network) {
                           return said + ": the local node or board is not in the Controller Link network, or the send "
                                  "was retried in vain. Check that the board (or gateway) is in the network and that "
                                  "its routing tables list network " + network + ".";
                         }},
    NetworkEndCodeAdvice{fins::endcodemain::destinationNode,
                         [](const ScanEntry& e, const std::string& said, const std::string& network) {
                           return said + ": " + e.address + " cannot be reached. Check the routing tables of the "
                                  "gateways and Controller Link units between this PC and network " + network +
                                  ", the node number in the entry of " + unitText(e) + ", and that the controller is "
                                  "on and in the network.";
                         }},
    NetworkEndCodeAdvice{fins::endcodemain::routingTable,
                         [](const ScanEntry&, const std::string& said, const std::string& network) {
                           return said + ": the routing tables are missing or wrong. Check the network numbers and "
                                  "relay nodes in the routing tables of the units between this PC and network " +
                                  network + ".";
                         }},
};

// An end code, in words, with what to change.
DoctorFinding endCodeFinding(const ScanEntry& e, std::uint16_t code) {
  const std::string said = "end code " + fins::describeEndCode(code);
  for (const NetworkEndCodeAdvice& advice : networkEndCodeAdvice) {
    if (advice.main == fins::mainByte(code)) return problem(advice.text(e, said, networkOf(e.address)));
  }
  if (fins::refusesAreaCode(code)) {
    return problem(said + ": the controller does not take the area code it was sent. The driver's area table holds "
                   "CV-mode codes; a CS/CJ-series controller takes codes of its own mode for most areas (CV mode "
                   "against CS/CJ mode). Keep its tags in areas whose code it takes, or read it through a unit that "
                   "takes CV-mode codes.");
  }
  const auto row = fins::findEndCode(code);
  return problem(said + (row ? ": " + std::string(row->text) : std::string()) + ".");
}

constexpr const char* csModeAdvice =
    "this controller takes CS/CJ-mode codes only (a CS1, CJ1, CJ2 or NJ/NX set to CS/CJ-mode addressing), and the "
    "driver's area table holds CV-mode codes, which CV-mode controllers answer in full: of its rows such a controller "
    "answers D alone, refusing the current EM bank row with 11 03 and every other row with 11 01. Keep its tags in D, "
    "or read it through a unit that takes CV-mode codes";

// "0x82": an area code as the sentences write it.
std::string areaCodeText(std::uint8_t code) { return text::hexText(code, 2); }

// 04 01 and 04 02 alike: the unit does not know the command, or not for this area.
bool unknownToTheUnit(std::uint16_t code) {
  const auto plain = fins::plainEndCode(code);
  return plain == fins::endcode::undefinedCommand || plain == fins::endcode::notSupportedByModel;
}

// The first end code among the scan's two commands, when one was answered with one.
std::optional<std::uint16_t> firstEndCode(const ScanEntry& e) {
  for (const host::Failure* f : {&e.dataFailure, &e.statusFailure}) {
    if (f->endCode) return f->endCode;
  }
  return std::nullopt;
}

// The first end code among the replies and probes that carries a CPU unit error flag.
std::optional<std::uint16_t> firstFlagged(const ScanEntry& e, std::uint8_t flag) {
  for (const host::Failure* f : {&e.dataFailure, &e.statusFailure}) {
    if (f->endCode && (*f->endCode & flag) != 0) return f->endCode;
  }
  for (const auto* probe : {&e.dmProbe, &e.cioProbe}) {
    if (*probe && (*probe)->endCode && (*(*probe)->endCode & flag) != 0) return (*probe)->endCode;
  }
  return std::nullopt;
}

// One of the doctor's memory reads: what it reads, and the tags that fail with it.
struct ProbeRead {
  const char* name;
  std::uint8_t areaCode;
  const char* failingTags;  // before " of UnitID n"
};
constexpr ProbeRead dmRead{"DM 0", fins::areacode::dm, "every D tag"};
constexpr ProbeRead cioRead{"CIO 0", fins::areacode::cvCio, "every CIO tag"};

// The controller refused a probe with an end code other than a flagged normal completion.
bool refused(const host::Failure& probe) {
  return probe.failed() && probe.endCode && controllerReplied(probe) &&
         fins::plainEndCode(*probe.endCode) != fins::endcode::normal;
}

// DM reads, CIO does not: the unit's areas stop at D, and which rows fail tells why.
std::optional<DoctorFinding> dmAloneFinding(const ScanEntry& e) {
  const bool dmGood = e.dmProbe && !e.dmProbe->failed();
  if (!dmGood || !e.cioProbe || !refused(*e.cioProbe)) return std::nullopt;
  const std::uint16_t code = *e.cioProbe->endCode;
  const std::string dm = areaCodeText(dmRead.areaCode), cio = areaCodeText(cioRead.areaCode);
  if (fins::refusesAreaCode(code)) {
    return problem("DM 0 (area code " + dm + ", the same in both modes) reads, but CIO 0 (" + cio + ", a CV-mode "
                   "code) is refused with end code " + fins::describeEndCode(code) + ": " +
                   refusalAdvice(code, cioRead.areaCode) + ".");
  }
  if (unknownToTheUnit(code)) {
    return problem("DM 0 (area code " + dm + ") reads, but CIO 0 (" + cio + ") is refused with end code " +
                   fins::describeEndCode(code) + ": every tag of " + unitText(e) + " outside D (CIO, W, H, A, "
                   "timers, counters, EM ...) fails; " + refusalAdvice(code, cioRead.areaCode) + ".");
  }
  return std::nullopt;
}

// A probe that failed: the read, why, and for a refusal the tags that fail with it and the likely cause.
DoctorFinding probeFinding(const ScanEntry& e, const ProbeRead& read, const host::Failure& f) {
  std::string text = std::string("reading ") + read.name + " through the driver failed: " + f.text;
  if (refused(f)) {
    text += ": " + std::string(read.failingTags) + " of " + unitText(e) + " fails";
    const std::string advice = refusalAdvice(*f.endCode, read.areaCode);
    if (!advice.empty()) text += "; " + advice;
  }
  return problem(text + ".");
}

// What the scan's two commands told, when the unit answered.
void commandFindings(const ScanEntry& e, std::vector<DoctorFinding>& out) {
  if (const auto code = firstEndCode(e)) {
    const auto plain = fins::plainEndCode(*code);
    if (unknownToTheUnit(*code)) {
      out.push_back(note("it does not know the controller data or status read (end code " +
                         fins::describeEndCode(*code) + "): an older model; its model and mode are not shown."));
    } else if (plain != fins::endcode::normal) {
      out.push_back(endCodeFinding(e, *code));
    }
  } else if (!controllerReplied(e.dataFailure)) {
    // Only the probes answered: gateways and older units know memory reads alone.
    out.push_back(note("it answers memory reads, but not the controller data read (05 01) nor the controller status "
                       "read (06 01), as several gateways and older units do: its model and mode are unknown."));
  }
}

// The controller answered: what its replies and the probes tell.
void answeredFindings(const ScanEntry& e, std::vector<DoctorFinding>& out) {
  const std::optional<DoctorFinding> dmAlone = dmAloneFinding(e);
  if (dmAlone) out.push_back(*dmAlone);
  commandFindings(e, out);
  if (e.dataFailure.kind == host::FailureKind::wrongLength && e.dataFailure.receivedLength >= 0) {
    out.push_back(note("it answers the controller data read with " + std::to_string(e.dataFailure.receivedLength) +
                       " bytes where CS/CJ- and CV-series controllers give " +
                       std::to_string(fins::controllerDataReplyLength) + ": another family; its model is not shown."));
  }
  if (e.status && e.status->fatalErrors != 0) {
    out.push_back(problem("its CPU unit reports a fatal error (flags " + text::hexText(e.status->fatalErrors, 4) + "): its "
                          "program has stopped. Read the error log with the programming tool, remove the cause and "
                          "clear the error."));
  }
  // A controller with a fatal error flags every end code, the status read's too, which then tells nothing.
  const auto fatalFlagged = firstFlagged(e, fins::fatalCpuErrorFlag);
  if ((!e.status || e.status->fatalErrors == 0) && fatalFlagged) {
    out.push_back(problem("its replies flag a fatal CPU unit error (end code " + codeBytes(*fatalFlagged) +
                          "): its program has stopped. Read the error log with the programming tool, remove the "
                          "cause and clear the error."));
  }
  const auto nonFatalFlagged = firstFlagged(e, fins::nonFatalCpuErrorFlag);
  if (e.status && e.status->nonFatalErrors != 0) {
    std::string text = "its CPU unit reports a non-fatal error (flags " + text::hexText(e.status->nonFatalErrors, 4);
    if (e.status->falNumber != 0) text += ", FAL " + std::to_string(e.status->falNumber);
    if (!e.status->errorMessage.empty()) text += ", message \"" + text::escaped(e.status->errorMessage) + "\"";
    out.push_back(problem(text + "): values are read, but it needs attention (a low battery, a FAL instruction...). "
                                 "Read its error log with the programming tool."));
  } else if (e.nonFatalCpuError || nonFatalFlagged) {
    const std::string code = codeBytes(nonFatalFlagged.value_or(fins::nonFatalCpuErrorFlag));
    out.push_back(problem("its replies flag a non-fatal CPU unit error (end code " + code + "): values are read, but "
                          "it needs attention. Read its error log with the programming tool."));
  }
  if (e.status && e.status->mode == 0x00) {
    out.push_back(note("it is in program mode: its program does not run, and its values change only when written."));
  }
  // Every failed read is told, whatever its end code, unless the finding of DM alone told it; a flagged normal
  // completion is the flags' finding above.
  for (const auto& [read, probe] : {std::pair{&dmRead, &e.dmProbe}, std::pair{&cioRead, &e.cioProbe}}) {
    if (!*probe || !(*probe)->failed() || (dmAlone && read == &cioRead)) continue;
    if ((*probe)->endCode && fins::plainEndCode(*(*probe)->endCode) == fins::endcode::normal) continue;
    out.push_back(probeFinding(e, *read, **probe));
  }
}

}  // namespace

std::string refusalAdvice(std::uint16_t endCode, std::uint8_t areaCode) {
  const auto plain = fins::plainEndCode(endCode);
  if (fins::refusesAreaCode(endCode)) {
    if (areaCode == fins::areacode::dm) {
      return "the controller has no DM area of area code " + areaCodeText(fins::areacode::dm) + ", which CV- and "
             "CS/CJ-mode controllers both answer: it is of another family, or the entry of its UnitID in "
             "omron_clk_addr_tab names another unit";
    }
    return csModeAdvice;
  }
  if (unknownToTheUnit(endCode)) {
    if (areaCode == fins::areacode::dm) {
      return "the unit reads no DM area, which every controller of both modes has: it is no controller (a gateway or "
             "a communication unit answers in its place), or the entry of its UnitID in omron_clk_addr_tab names "
             "another unit";
    }
    return "the unit does not know this area: a gateway or an older unit that knows DM alone answers so. Keep its "
           "tags in D, or read the controller through a unit that knows its other areas";
  }
  if (plain == fins::endcode::addressRangeError && areaCode == fins::areacode::currentEmBank) {
    return "the driver addresses the current EM bank from word 0xE000, as CV-mode controllers take it; a CS/CJ-mode "
           "controller takes its EM words from 0 to 32767 and refuses these. Keep its tags in D, or read it through a "
           "unit that takes CV-mode codes";
  }
  if (plain == fins::endcode::addressRangeError || plain == fins::endcode::addressRangeExceeded) {
    return "the word lies past the end of the controller's area (a smaller model, or an area it does not have in "
           "full): check the tag's address against the controller's memory";
  }
  return std::string();
}

std::vector<DoctorFinding> diagnose(const ScanEntry& e) {
  std::vector<DoctorFinding> out;
  if (!answered(e)) {
    const host::Failure& f = firstFailure(e);
    out.push_back(f.endCode ? endCodeFinding(e, *f.endCode) : linkFinding(e, f));
    return out;
  }
  answeredFindings(e, out);
  if (out.empty()) {
    const bool probed = e.dmProbe && e.cioProbe;
    out.push_back(note(probed ? "it answers, and DM 0 and CIO 0 read through the driver: nothing to change."
                              : "it answers: nothing to change."));
  }
  return out;
}

bool anyProblem(const std::vector<DoctorFinding>& findings) noexcept {
  for (const DoctorFinding& f : findings) {
    if (f.severity == DoctorSeverity::problem) return true;
  }
  return false;
}

std::string formatDoctor(const ScanEntry& entry, const std::vector<DoctorFinding>& findings) {
  std::string out = formatScanLine(entry);
  for (const DoctorFinding& f : findings) out += std::string(f.severity == DoctorSeverity::problem ? "  problem: " : "  note: ") + f.text + "\n";
  return out;
}

std::string formatDoctorJson(const ScanEntry& entry, const std::vector<DoctorFinding>& findings) {
  std::string out = scanJsonFields(entry) + ",\"findings\":[";
  for (std::size_t k = 0; k < findings.size(); ++k) {
    out += std::string(k == 0 ? "" : ",") + "{\"severity\":" +
           (findings[k].severity == DoctorSeverity::problem ? "\"problem\"" : "\"note\"") +
           ",\"text\":" + text::jsonString(findings[k].text) + "}";
  }
  return out + "]}\n";
}

std::string formatDoctorRun(const std::vector<ScanEntry>& entries, bool json, bool& allWell) {
  std::string out;
  std::uint8_t named = 0;
  allWell = true;
  for (const ScanEntry& e : entries) {
    const std::vector<DoctorFinding> findings = diagnose(e);
    allWell = allWell && !anyProblem(findings);
    for (const DoctorFinding& f : findings) named |= f.checklists;
    out += json ? formatDoctorJson(e, findings) : formatDoctor(e, findings);
  }
  std::string lists;
  for (const Checklist& c : checklists) {
    if ((named & c.which) == 0) continue;
    if (json) {
      lists += std::string(lists.empty() ? "" : ",") + "{\"for\":" + text::jsonString(c.title) +
               ",\"text\":" + text::jsonString(c.text()) + "}";
    } else {
      lists += "checklist for " + std::string(c.title) + ": " + c.text() + "\n";
    }
  }
  if (lists.empty()) return out;
  return out + (json ? "{\"checklists\":[" + lists + "]}\n" : lists);
}

}  // namespace commission
