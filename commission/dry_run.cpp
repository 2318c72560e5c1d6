#include "commission/dry_run.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "host/exit.h"
#include "host/log_check.h"
#include "host/scan_classes.h"
#include "interface/host_contract.h"
#include "output/output_sink.h"
#include "platform/platform.h"
#include "wire/bytes.h"

namespace commission {
namespace {

// Request frame: UnitID, command code (2), area code, word (2), bit, count (2), then the write data.
constexpr std::size_t areaByte = 3, wordByte = 4, countByte = 7, dataByte = 9;

std::string hexBytes(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  char byte[4];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(bytes[k]));
    out += (k == 0 ? "" : " ") + std::string(byte);
  }
  return out;
}

std::string hexNumber(unsigned value, int digits) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string destination(std::uint8_t unitId, const host::AddrTableFile& table) {
  const std::string unit = "UnitID " + std::to_string(unitId);
  const auto entry = table.entries.find(unitId);
  if (entry != table.entries.end()) return unit + " (" + host::addressText(entry->second) + ")";
  return unit + " (no entry in " + std::string(contract::addressTableFileName) +
         ": a run would fail this request with no route)";
}

bool covers(const tags::Tag& tag, const host::WordRef& word) {
  return tag.unitId == word.unitId && tag.areaIndex == word.areaIndex && word.offset >= tag.offset &&
         word.offset < tag.offset + tag.format.words();
}

// The tags a write request serves: "setpoint_w = 1500", "big = 305419896 (word 2 of 2)".
std::string writtenTags(const std::vector<tags::Tag>& tags, const host::WordRef& word) {
  std::string out;
  for (const tags::Tag& t : tags) {
    if (!t.writes() || !covers(t, word)) continue;
    out += (out.empty() ? "" : ", ") + t.name + " = " + *t.writeText;
    if (t.isBitOfWord()) {
      char bit[8];
      std::snprintf(bit, sizeof bit, "%02u", static_cast<unsigned>(t.format.bit));
      out += std::string(" (bit ") + bit + " of the word read just before; a run changes only that bit of it, a dry "
             "run shows the bit alone)";
    } else if (t.format.words() > 1) {
      out += " (word " + std::to_string(word.offset - t.offset + 1) + " of " + std::to_string(t.format.words()) + ")";
    }
  }
  return out;
}

// The tags a read request serves: those of its block, or the bit tags whose word it reads before their write.
std::string readTags(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const host::RequestRecord& r) {
  for (const host::Block& block : report.plan.blocks) {
    if (block.first != r.first || block.count != r.count) continue;
    std::set<std::size_t> served;
    for (const std::size_t span : block.spans) served.insert(report.readTags[span]);
    std::string out;
    for (const std::size_t t : served) out += (out.empty() ? "" : " ") + tags[t].name;
    return out;
  }
  std::string out;
  for (const tags::Tag& t : tags) {
    if (t.writes() && t.isBitOfWord() && covers(t, r.first)) out += (out.empty() ? "" : " ") + t.name;
  }
  return out.empty() ? out : "the word of " + out + ", read before its bit is written";
}

std::string requestText(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const host::RequestRecord& r,
                        const host::BuiltRequest& b, std::size_t number, const host::AddrTableFile& table) {
  std::string out = "request " + std::to_string(number) + " to " + destination(r.first.unitId, table) + ": ";
  if (b.frame.size() < dataByte) return out + (r.write ? "write" : "read") + ": " + r.failure.text + "\n";
  const std::uint8_t* f = b.frame.data();
  const unsigned words = wire::loadBE16(f + countByte);
  out += std::string(r.write ? "write" : "read") + ", FINS " + hexBytes(f + 1, b.frame.size() - 1) + ": area " +
         hexNumber(f[areaByte], 2) + (r.write ? ", word " : ", from word ") + hexNumber(wire::loadBE16(f + wordByte), 4) +
         " (" + tags::wordName(r.first.areaIndex, r.first.offset) + "), " + std::to_string(words) + " value(s)";
  if (r.write) out += ", data " + hexBytes(f + dataByte, b.frame.size() - dataByte);
  out += "; a reply of " + std::to_string(b.maxRec) + " bytes expected\n";
  const std::string served = r.write ? writtenTags(tags, r.first) : readTags(tags, report, r);
  if (!served.empty()) out += "  for " + served + "\n";
  return out;
}

}  // namespace

std::string formatDryRun(const std::vector<tags::Tag>& tags, const host::CycleReport& report,
                         const std::vector<host::BuiltRequest>& built, const host::AddrTableFile& table) {
  std::string out = "dry run: nothing is sent; the requests of the first cycle, as the driver builds them:\n";
  std::size_t reads = 0, writes = 0, refused = 0;
  std::set<unsigned> units;
  for (std::size_t k = 0; k < report.requests.size(); ++k) {
    const host::RequestRecord& r = report.requests[k];
    const host::BuiltRequest b = k < built.size() ? built[k] : host::BuiltRequest{};
    out += requestText(tags, report, r, b, k + 1, table);
    (b.frame.empty() ? refused : r.write ? writes : reads) += 1;
    units.insert(r.first.unitId);
  }
  std::string unitList;
  for (const unsigned u : units) unitList += (unitList.empty() ? "" : ", ") + std::to_string(u);
  out += "dry run: " + std::to_string(report.requests.size()) + " request(s) (" + std::to_string(reads) + " read(s), " +
         std::to_string(writes) + " write(s)" + (refused > 0 ? ", " + std::to_string(refused) + " refused" : "") +
         ") to UnitID(s) " + unitList + "; none was sent\n";
  return out;
}

DryRunPlan steadyReadPlan(host::HostSession& session, const std::vector<tags::Tag>& tags,
                          const host::PollSettings& settings, std::uint32_t maxGap) {
  DryRunPlan plan;
  plan.maxGap = maxGap;
  std::vector<host::WordSpan> spans;
  for (const tags::Tag& t : tags) {
    const bool writes = settings.writeMode == host::WriteMode::everyCycle && t.writes();
    // A bit is written by reading its word and writing it back; other tags a request a word.
    if (writes) plan.writes += t.isBitOfWord() ? 2 : t.format.words();
    if (!writes || settings.verify) spans.push_back(host::spanOf(t));
  }
  plan.tagsRead = spans.size();
  plan.reads = host::planFigures(session.planReads(spans), spans);
  return plan;
}

std::string formatDryRunPlan(const DryRunPlan& plan) {
  const host::PlanFigures& r = plan.reads;
  std::string out = "plan: a cycle after the first takes " + std::to_string(r.requests + plan.writes) + " request(s): ";
  if (plan.writes > 0) out += std::to_string(plan.writes) + " write(s) and ";
  return out + std::to_string(r.requests) + " read(s) of " + std::to_string(r.wordsRead) + " word(s) for " +
         std::to_string(plan.tagsRead) + " tag(s), " + std::to_string(r.wordsUsed) + " of the words used, " +
         std::to_string(r.wordsRead - r.wordsUsed) + " read between tags and dropped (--max-gap=" +
         std::to_string(plan.maxGap) + ")\n";
}

ClassLinkTime classLinkTime(std::int64_t rateMs, const DryRunPlan& plan) {
  ClassLinkTime c;
  c.rateMs = rateMs;
  c.requestsACycle = plan.reads.requests + plan.writes;
  // A class of 0 ms (--interval=0) asks for no share: it takes what the others leave.
  const double cyclesASecond = rateMs > 0 ? 1000.0 / static_cast<double>(rateMs) : 0.0;
  c.requestsASecond = cyclesASecond * static_cast<double>(c.requestsACycle);
  c.linkMsASecond = c.requestsASecond * assumedRequestMs;
  return c;
}

std::string formatLinkTime(const std::vector<ClassLinkTime>& classes) {
  char line[200];
  std::string out;
  double total = 0;
  for (const ClassLinkTime& c : classes) {
    if (c.rateMs == 0) {
      std::snprintf(line, sizeof line,
                    "link: class 0 ms: %zu request(s) a cycle, cycles back to back in the link time the others leave\n",
                    c.requestsACycle);
      out += line;
      continue;
    }
    std::snprintf(line, sizeof line,
                  "link: class %lld ms: %zu request(s) a cycle, %.1f a second, %.0f ms of link time a second\n",
                  static_cast<long long>(c.rateMs), c.requestsACycle, c.requestsASecond, c.linkMsASecond);
    out += line;
    total += c.linkMsASecond;
  }
  std::snprintf(line, sizeof line,
                "link: the classes need %.0f ms of link time a second of the 1000 ms it has, at %.0f ms a request%s\n",
                total, assumedRequestMs, total > 1000.0 ? ": more than the link carries, so cycles will overrun" : "");
  return out + line;
}

namespace {

// --dry-run with scan classes: each class's first cycle and its plan, then the link time they need.
std::string classesDryRun(host::HostSession& session, const host::PollSettings& settings, std::uint32_t maxGap,
                          const std::vector<tags::Tag>& tags, std::vector<host::ScanClass> classes,
                          const host::AddrTableFile& table, bool& refused) {
  host::Poller poller(session, tags, settings, classes);
  std::string out;
  std::vector<ClassLinkTime> times;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    host::CycleReport report;
    poller.cycle(report, k);
    const std::vector<host::BuiltRequest> built = session.builtRequests();
    refused = refused ||
              std::any_of(built.begin(), built.end(), [](const host::BuiltRequest& b) { return b.frame.empty(); });
    std::vector<tags::Tag> members;
    for (std::size_t t : classes[k].tags) members.push_back(tags[t]);
    const DryRunPlan plan = steadyReadPlan(session, members, settings, maxGap);
    out += "class " + std::to_string(classes[k].rateMs) + " ms, " + std::to_string(members.size()) + " tag(s):\n" +
           formatDryRun(tags, report, built, table) + formatDryRunPlan(plan);
    times.push_back(classLinkTime(classes[k].rateMs, plan));
  }
  return out + formatLinkTime(times);
}

}  // namespace

int runDryRun(const host::PollSettings& settings, std::uint32_t maxGap, const std::vector<tags::Tag>& tags,
              long intervalMs) {
  const std::string folder = platform::directoryPart(platform::executablePath());
  host::HostSession session;
  std::string why;
  const bool started = session.startDryRun(folder, why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return host::setupFailure(why);
  session.setMaxGap(maxGap);
  const std::string table(contract::addressTableFileName);
  if (std::vector<host::ScanClass> classes = host::scanClasses(tags, intervalMs); !classes.empty()) {
    bool refused = false;
    const std::string text = classesDryRun(session, settings, maxGap, tags, std::move(classes),
                                           host::readAddrTableFile(folder + table, table), refused);
    session.stop();
    output::OutputSink out = output::OutputSink::standardOutput();
    if (!out.write(text) || !out.close()) {
      std::fprintf(stderr, "clkhost: %s.\n", out.failureText().c_str());
      return host::exitOutputFailed;
    }
    return refused ? host::exitErroneous : host::exitGood;
  }
  host::Poller poller(session, tags, settings);
  const host::CycleReport report = poller.cycle();
  const std::vector<host::BuiltRequest> built = session.builtRequests();
  const DryRunPlan plan = steadyReadPlan(session, tags, settings, maxGap);
  session.stop();
  output::OutputSink out = output::OutputSink::standardOutput();
  if (!out.write(formatDryRun(tags, report, built, host::readAddrTableFile(folder + table, table)) +
                 formatDryRunPlan(plan)) ||
      !out.close()) {
    std::fprintf(stderr, "clkhost: %s.\n", out.failureText().c_str());
    return host::exitOutputFailed;
  }
  const bool refused =
      std::any_of(built.begin(), built.end(), [](const host::BuiltRequest& b) { return b.frame.empty(); });
  return refused ? host::exitErroneous : host::exitGood;
}

}  // namespace commission
