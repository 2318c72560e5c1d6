#include "commission/check.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "clk/bridge_routes.h"
#include "commission/doctor.h"
#include "commission/scan.h"
#include "driver/area_table.h"
#include "host/host_session.h"
#include "host/log_check.h"
#include "interface/host_contract.h"
#include "log/config_reader.h"
#include "output/output_sink.h"
#include "platform/platform.h"
#include "text/text.h"

namespace commission {
namespace {

const std::string tableName(contract::addressTableFileName);
const std::string loggerName(contract::loggerConfigFileName);

host::Finding finding(host::Severity severity, const std::string& file, int line, std::string text) {
  return host::Finding{severity, file, line, std::move(text)};
}

std::string unitText(std::uint8_t unitId, const host::AddrTableFile& table) {
  const auto entry = table.entries.find(unitId);
  return "UnitID " + std::to_string(unitId) + (entry == table.entries.end() ? "" : " (" + host::addressText(entry->second) + ")");
}

std::string tagText(const tags::Tag& tag) {
  return tags::wordName(tag.areaIndex, tag.offset) + " (tag " + text::visible(tag.name) + ", line " + std::to_string(tag.line) + ")";
}

std::set<std::uint8_t> unitsOf(const std::vector<tags::Tag>& tags) {
  std::set<std::uint8_t> units;
  for (const tags::Tag& t : tags) units.insert(t.unitId);
  return units;
}

// The first line of "_logger" that holds key, as the libraries' reader finds it; 0 when none.
int holdingLine(std::istream& in, const std::string& key) {
  in.clear();
  in.seekg(0);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.front() == ';') continue;
    if (line.find(key) != std::string::npos) return number;
  }
  return 0;
}

std::string levelMeaning(std::int32_t level) {
  switch (level) {
    case 0: return "level 0: every call traced";
    case 1: return "level 1: warnings and errors";
    case 2: return "level 2: errors only";
    default: return "level " + std::to_string(level) + ": no line at all, the levels being 0 info, 1 warning, 2 error";
  }
}

// A value the person wrote that reads other than it looks: "yes" switches logging off.
void checkLoggerValue(std::istream& in, const std::string& key, const std::string& reads,
                      const std::vector<std::string>& plain, std::vector<host::Finding>& out) {
  const int line = holdingLine(in, key);
  if (line == 0) return;
  const std::string value = diag::readConfigValue(in, key);
  if (std::find(plain.begin(), plain.end(), value) == plain.end()) {
    out.push_back(finding(host::Severity::warning, loggerName, line,
                          key + " '" + text::visible(value) + "' reads as " + reads + "; write one of the plain values: " +
                              [&] {
                                std::string list;
                                for (const auto& p : plain) list += (list.empty() ? "" : ", ") + p;
                                return list;
                              }()));
  }
}

host::Severity routeSeverity(host::FailureKind kind) {
  switch (kind) {
    case host::FailureKind::wrongLength:
    case host::FailureKind::badReply:
    case host::FailureKind::notDecoded:
    case host::FailureKind::valueInvalid:
      return host::Severity::warning;  // the controller answers: the route works
    default:
      return host::Severity::error;
  }
}

// The tags of one UnitID in one row of the area table, in the order of the items file.
struct AreaTags {
  std::uint8_t areaIndex;
  std::vector<const tags::Tag*> tags;
};

std::vector<AreaTags> areasOf(const std::vector<tags::Tag>& tags, std::uint8_t unitId) {
  std::vector<AreaTags> areas;
  for (const tags::Tag& t : tags) {
    if (t.unitId != unitId) continue;
    const auto same = [&t](const AreaTags& a) { return a.areaIndex == t.areaIndex; };
    auto area = std::find_if(areas.begin(), areas.end(), same);
    if (area == areas.end()) area = areas.insert(areas.end(), AreaTags{t.areaIndex, {}});
    area->tags.push_back(&t);
  }
  return areas;
}

// "a (line 3), b (line 4)", the first few of them.
std::string tagList(const std::vector<const tags::Tag*>& tags) {
  constexpr std::size_t shown = 10;
  std::string list;
  for (std::size_t k = 0; k < tags.size() && k < shown; ++k) {
    list += (k == 0 ? "" : ", ") + tags[k]->name + " (line " + std::to_string(tags[k]->line) + ")";
  }
  if (tags.size() > shown) list += " and " + std::to_string(tags.size() - shown) + " more";
  return list;
}

// " in 1.204 ms via udp 192.0.2.17:9600": how long the last request took and how it went.
std::string roundTripText(host::HostSession& session) {
  std::string via;
  ClkDiagnostics channel{};
  if (session.diagnostics().read(channel) && channel.sendVia[0] != '\0') {
    const char* begin = channel.sendVia;
    const char* end = std::find(begin, begin + sizeof channel.sendVia, '\0');
    via = " via " + std::string(begin, end);
  }
  const auto& requests = session.requests();
  const auto us = requests.empty() ? std::nullopt : requests.back().roundTripUs;
  return (us ? " in " + text::millisecondsText(static_cast<double>(*us)) + " ms" : "") + via;
}

// A read the controller itself refused with an end code: every tag of the area fails the same way in a run.
// Advice already given for this UnitID is pointed at, not repeated: one cause refuses most of its areas.
host::Finding refusalFinding(const std::string& unit, const AreaTags& area, const host::Failure& failure, int line,
                             std::set<std::string>& adviceGiven) {
  const std::uint16_t code = *failure.endCode;
  std::string text = unit + " answers, but refuses a one-word read of " + tagText(*area.tags.front()) + ": " +
                     failure.text + "; a run fails the tag(s) " + tagList(area.tags);
  const std::string advice = refusalAdvice(code, tarvik::areaTable[area.areaIndex].areaCode);
  if (!advice.empty()) text += adviceGiven.insert(advice).second ? ": " + advice : " (why: as above)";
  return finding(host::Severity::error, tableName, line, text);
}

// One read of a word of every area the UnitID's tags use, through the whole chain a run uses; false when the
// route failed, so that its other areas are not tried.
bool checkUnitAreas(host::HostSession& session, const std::string& unit, const std::vector<AreaTags>& areas, int line,
                    std::vector<host::Finding>& out) {
  std::set<std::string> adviceGiven;
  for (const AreaTags& area : areas) {
    const tags::Tag& tag = *area.tags.front();
    session.beginCycle();
    const host::SpanResult read =
        session.readSpans({host::WordSpan{host::WordRef{tag.unitId, tag.areaIndex, tag.offset}, 1}})[0];
    const std::string what = "a one-word read of " + tagText(tag);
    if (read.ok()) {
      out.push_back(finding(host::Severity::ok, tableName, line, unit + " answers " + what + roundTripText(session)));
    } else if (read.failure.kind == host::FailureKind::endCode && controllerReplied(read.failure)) {
      out.push_back(refusalFinding(unit, area, read.failure, line, adviceGiven));
    } else if (routeSeverity(read.failure.kind) == host::Severity::warning) {
      out.push_back(
          finding(host::Severity::warning, tableName, line, unit + " answers, but " + what + ": " + read.failure.text));
    } else {
      out.push_back(finding(host::Severity::error, tableName, line, unit + " failed " + what + ": " + read.failure.text));
      return false;
    }
  }
  return true;
}

// Each UnitID of the address table, one read of a word of every area its tags use.
void checkRoutes(const std::vector<tags::Tag>& tags, const host::AddrTableFile& table, std::vector<host::Finding>& out) {
  host::HostSession session;
  std::string why;
  if (!session.start(platform::directoryPart(platform::executablePath()), why)) {
    out.push_back(finding(host::Severity::error, "", 0, "the session could not start, so no route was tried: " + why));
    return;
  }
  if (!session.diagnostics().present()) {
    out.push_back(finding(host::Severity::note, clk::clkConfigFileName, 0,
                          "the link library has no diagnostic channel (the vendor's CLK_LIB?): clk_lib.conf does not "
                          "apply to it"));
  }
  for (const auto& entry : table.entries) {
    const std::uint8_t unitId = entry.first;
    const int line = table.lineOf.at(unitId);
    const std::vector<AreaTags> areas = areasOf(tags, unitId);
    if (areas.empty()) {
      out.push_back(finding(host::Severity::note, tableName, line, "no tag uses " + unitText(unitId, table) + ": not tried"));
      continue;
    }
    checkUnitAreas(session, unitText(unitId, table), areas, line, out);
  }
  session.stop();
}

bool stopsARun(const std::vector<host::Finding>& findings) {
  return std::any_of(findings.begin(), findings.end(), [](const host::Finding& f) { return f.severity == host::Severity::error; });
}

}  // namespace

int checkExitCode(const std::vector<host::Finding>& findings) {
  int code = commission::checkAllWell;
  for (const host::Finding& f : findings) {
    if (f.severity == host::Severity::error) return commission::checkErrors;
    if (f.severity == host::Severity::warning) code = commission::checkWarnings;
  }
  return code;
}

std::vector<host::Finding> checkItems(const std::string& fileName, const tags::ItemsFile& items, const host::AddrTableFile& table) {
  std::vector<host::Finding> out;
  for (const tags::ItemsFileError& e : items.errors) out.push_back(finding(host::Severity::error, fileName, e.line, e.message));
  if (items.errorCount > items.errors.size()) {
    out.push_back(finding(host::Severity::error, fileName, 0,
                          std::to_string(items.errorCount - items.errors.size()) + " further bad line(s) not shown"));
  }
  if (items.errorCount == 0 && items.tags.empty()) {
    out.push_back(finding(host::Severity::error, fileName, 0, "holds no tag; write one a line: name unit address [value]"));
  }
  std::set<std::uint8_t> reported;
  for (const tags::Tag& t : items.tags) {
    if (table.opened && table.entries.count(t.unitId) == 0 && reported.insert(t.unitId).second) {
      out.push_back(finding(host::Severity::error, fileName, t.line,
                            "UnitID " + std::to_string(t.unitId) + " has no entry in " + tableName +
                                ": every request to it fails with no route"));
    }
    if (t.writes()) {
      out.push_back(finding(host::Severity::note, fileName, t.line,
                            text::visible(t.name) + " writes " + text::visible(*t.writeText) + " into " +
                                text::visible(t.location) + " of " +
                                unitText(t.unitId, table) + " before the first read of every run"));
    }
  }
  if (items.errorCount == 0 && !items.tags.empty()) {
    std::string units;
    for (const std::uint8_t u : unitsOf(items.tags)) units += (units.empty() ? "" : ", ") + std::to_string(u);
    const auto writes = std::count_if(items.tags.begin(), items.tags.end(), [](const tags::Tag& t) { return t.writes(); });
    out.push_back(finding(host::Severity::ok, fileName, 0,
                          std::to_string(items.tags.size()) + " tag(s) on UnitID(s) " + units + "; " +
                              std::to_string(writes) + " of them written"));
  }
  return out;
}

std::vector<host::Finding> checkClkConfig(const clk::ConfigResult& result, const host::AddrTableFile& table,
                                    const std::set<std::uint8_t>& usedUnits) {
  std::vector<host::Finding> out;
  const std::string name = clk::clkConfigFileName;
  if (!result.ok) return {finding(host::Severity::error, name, 0, result.error + "; the link library will not open")};
  if (!result.warning.empty()) out.push_back(finding(host::Severity::warning, name, 0, result.warning));
  const clk::ClkConfig& c = result.config;
  if (result.path.empty()) {
    out.push_back(finding(host::Severity::note, name, 0,
                          "none beside clkhost: the embedded simulator answers every UnitID; to reach controllers, "
                          "write one (clk_lib.conf.example shows how)"));
  } else {
    out.push_back(finding(host::Severity::ok, name, 0,
                          result.path + " read: " +
                              (c.backend == clk::BackendKind::sim ? std::string("the embedded simulator answers")
                                                                  : "the FINS bridge sends")));
  }
  if (!c.faults.empty() || c.openFailCode) {
    out.push_back(finding(host::Severity::warning, name, 0,
                          "it injects faults (fault or open-fail lines), which are for tests: values will fail on purpose"));
  }
  if (c.backend != clk::BackendKind::bridge) return out;
  for (const std::uint8_t unitId : usedUnits) {
    const auto entry = table.entries.find(unitId);
    if (entry == table.entries.end()) continue;
    const quellon::ClkAddress& a = entry->second;
    if (clk::routeFor(c, clk::Destination{a.network, a.node, a.unit}) != nullptr) continue;
    out.push_back(finding(host::Severity::error, name, 0,
                          "no node, network or gateway line covers " + unitText(unitId, table) +
                              ": its requests fail with no_route"));
  }
  return out;
}

std::vector<host::Finding> checkLogger(std::istream* config, const std::string& folder) {
  const std::string logs =
      std::string(contract::driverLogFileName) + " and " + std::string(contract::mediaLogFileName) + " in " + folder;
  if (config == nullptr) {
    return {finding(host::Severity::note, loggerName, 0,
                    "none in the current folder " + folder + ": neither library writes a log (a _logger holding "
                    "enabled=on and level=0 traces every call)")};
  }
  std::vector<host::Finding> out;
  std::int32_t level = 2;
  bool enabled = true;
  diag::readConfigInt(*config, "level", level, 2);
  diag::readConfigBool(*config, "enabled", enabled, true);
  checkLoggerValue(*config, "enabled", enabled ? "on" : "off", {"on", "off", "ON", "OFF", "true", "false", "TRUE", "FALSE", "1", "0"},
                   out);
  checkLoggerValue(*config, "level", std::to_string(level), {"0", "1", "2"}, out);
  if (!enabled) {
    out.push_back(finding(host::Severity::ok, loggerName, 0, "logging off: neither library writes a log"));
  } else {
    out.push_back(finding(level > 2 ? host::Severity::warning : host::Severity::ok, loggerName, 0,
                          "logging on at " + levelMeaning(level) + ", into " + logs + ", each emptied when its library "
                          "is loaded"));
  }
  return out;
}

int runCheck(const std::string& itemsFile) {
  std::vector<host::Finding> findings;
  const std::string folder = platform::directoryPart(platform::executablePath());
  const host::AddrTableFile table = host::readAddrTableFile(folder + tableName, tableName);

  std::string text, why;
  tags::ItemsFile items;
  if (!tags::readItemsText(itemsFile, text, why)) findings.push_back(finding(host::Severity::error, itemsFile, 0, why));
  else items = tags::parseItemsFile(text);
  if (why.empty()) {
    for (host::Finding& f : checkItems(itemsFile, items, table)) findings.push_back(std::move(f));
  }
  findings.insert(findings.end(), table.findings.begin(), table.findings.end());
  if (table.opened && !table.entries.empty()) {
    std::string listed;
    for (const auto& [unitId, address] : table.entries) listed += (listed.empty() ? "" : ", ") + unitText(unitId, table);
    findings.push_back(finding(host::Severity::ok, tableName, 0, std::to_string(table.entries.size()) + " entries: " + listed));
  }
  for (host::Finding& f : checkClkConfig(clk::loadClkConfig(), table, unitsOf(items.tags))) findings.push_back(std::move(f));

  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  std::ifstream logger(loggerName);
  for (host::Finding& f : checkLogger(logger.is_open() ? &logger : nullptr, here)) findings.push_back(std::move(f));

  if (stopsARun(findings)) {
    findings.push_back(finding(host::Severity::note, "", 0, "routes not tried: a run would stop on the errors above"));
  } else {
    checkRoutes(items.tags, table, findings);
  }
  const int code = checkExitCode(findings);
  std::size_t errors = 0, warnings = 0;
  std::string out;
  for (const host::Finding& f : findings) {
    out += formatFinding(f);
    errors += f.severity == host::Severity::error ? 1 : 0;
    warnings += f.severity == host::Severity::warning ? 1 : 0;
  }
  out += "check: " + std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s); exit " +
         std::to_string(code) + "\n";
  output::OutputSink sink = output::OutputSink::standardOutput();
  if (!sink.write(out) || !sink.close()) {
    std::fprintf(stderr, "clkhost: %s.\n", sink.failureText().c_str());
    return commission::checkErrors;
  }
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  return code;
}

}  // namespace commission
