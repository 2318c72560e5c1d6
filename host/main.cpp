// clkhost: reads and writes a list of tags through the driver and the media
// library, as a supervisory host does, and shows their values.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/check.h"
#include "host/doctor.h"
#include "host/dry_run.h"
#include "host/host_session.h"
#include "host/items_file.h"
#include "host/log_check.h"
#include "host/options.h"
#include "host/output.h"
#include "host/output_cycle.h"
#include "host/output_sink.h"
#include "host/poller.h"
#include "host/scan.h"
#include "host/statistics.h"
#include "host/stop_signal.h"
#include "interface/host_contract.h"
#include "north/gateway.h"
#include "platform/platform.h"

namespace {

constexpr int exitGood = 0;
constexpr int exitErroneous = 1;
constexpr int exitSetup = 2;
constexpr int exitOutputFailed = 3;
// How often a wait between cycles looks for a stop request.
constexpr auto stopPollStep = std::chrono::milliseconds(20);

int setupFailure(const std::string& sentence) {
  std::fprintf(stderr, "clkhost: %s\n", sentence.c_str());
  return exitSetup;
}

// --write NAME=VALUE on the tags; false with the reason.
bool applyWrites(const host::Options& o, std::vector<host::Tag>& tags, std::string& why) {
  for (const auto& [name, value] : o.writes) {
    host::Tag* tag = nullptr;
    for (auto& t : tags) tag = t.name == name ? &t : tag;
    if (tag == nullptr) return why = "--write names no tag of the items file: " + host::visible(name), false;
    if (!host::setWriteValue(*tag, value, why)) return why = "--write " + host::visible(name) + ": " + why, false;
  }
  host::applyWordOrder(tags, o.wordOrder);
  return true;
}

// The tags to poll; false after the reasons went to standard error.
bool loadTags(const host::Options& o, std::vector<host::Tag>& tags) {
  std::string text, why;
  if (!host::readItemsText(o.itemsFile, text, why)) return setupFailure(why), false;
  host::ItemsFile items = host::parseItemsFile(text);
  if (items.errorCount > 0) {
    std::fputs(host::itemsErrorReport(o.itemsFile, items).c_str(), stderr);
    setupFailure("the items file has " + std::to_string(items.errorCount) + " bad line(s); nothing was polled.");
    return false;
  }
  if (items.tags.empty()) {
    setupFailure("the items file " + o.itemsFile + " holds no tag; write one a line: name unit address [value].");
    return false;
  }
  if (!applyWrites(o, items.tags, why)) return setupFailure(why), false;
  tags = std::move(items.tags);
  return true;
}

// Where each kind of output goes. Standard output and the CSV file are
// checked; standard error is not: there is nowhere left to report its failure.
struct Outputs {
  host::OutputSink standardOutput = host::OutputSink::standardOutput();
  host::OutputSink csvFile;
  host::OutputSink* csv = nullptr;  // CSV rows, or none
  bool personOnStdout = true;       // the plan, the requests, the back end: beside JSON or CSV on standard error
  bool table = true;                // the table on standard output

  // To the person, on standard output or standard error (also once standard output failed).
  void toPerson(const std::string& text) {
    if (personOnStdout && !standardOutput.failed()) standardOutput.write(text);
    else std::fputs(text.c_str(), stderr);
  }
  bool failed() const noexcept { return standardOutput.failed() || csvFile.failed(); }
  std::string failureSentence() const {
    return (standardOutput.failed() ? standardOutput : csvFile).failureText() + "; the run was stopped.";
  }
};

bool openOutputs(const host::Options& o, Outputs& out, std::string& why) {
  const bool csvToStdout = o.csvFile == "-";
  out.table = !o.json && !csvToStdout;
  out.personOnStdout = out.table;
  if (o.csvFile.empty()) return true;
  if (csvToStdout) return out.csv = &out.standardOutput, true;
  if (!out.csvFile.openFile(o.csvFile, "the CSV file")) return why = "cannot write the CSV file " + o.csvFile + ".", false;
  out.csv = &out.csvFile;
  return true;
}

host::StopRequest stopRequest() {
  if (host::stopSignal() == 0) return host::StopRequest::none;
  return host::stopAtOnce() ? host::StopRequest::stopAtOnce : host::StopRequest::stop;
}

// Waits between cycles, ending early when a stop is requested.
void waitBetweenCycles(long intervalMs) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(intervalMs);
  while (host::stopSignal() == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(stopPollStep, until - Clock::now()));
  }
}

// False when an output could not be written.
bool showCycle(const host::Options& o, host::CycleOutput& shown, const std::vector<host::Tag>& tags,
               const host::CycleReport& report, const host::CycleReport* previous, Outputs& out) {
  std::string person;
  if (o.verbose) person += host::formatPlan(tags, report) + host::formatRequests(report);
  if (!out.table && !person.empty()) out.toPerson(person);
  shown.show(report, previous, out.table ? std::string_view(person) : std::string_view(), out.standardOutput, out.csv);
  return !out.failed();
}

// How the cycles are shown; a terminal is asked once, at start, whether it is one and how many lines it shows.
host::CycleOutput cycleOutput(const host::Options& o, const host::HostSession& session,
                              const std::vector<host::Tag>& tags, const Outputs& out) {
  host::CycleOutputSettings settings;
  settings.table = out.table;
  settings.json = o.json;
  settings.markChanges = o.cycles != 1;
  settings.live = out.table && o.cycles != 1 && platform::isTerminal(stdout);
  if (settings.live) settings.screenRows = static_cast<std::size_t>(std::max(platform::terminalRows(stdout), 0));
  return host::CycleOutput(tags, session.diagnostics().backend(), settings);
}

// Hands a cycle to the northbound side, with the link library's counters when it has them.
void feedGateway(north::Gateway& gateway, const host::HostSession& session, const host::CycleReport& report) {
  ClkDiagnostics channel{};
  const ClkDiagnostics* counters = session.diagnostics().read(channel) ? &channel : nullptr;
  gateway.cycleDone({report, session.statistics(), session.diagnostics().backend(), counters});
}

// Polls until the cycles are done, a stop is requested or an output fails;
// true when some value was erroneous.
bool pollCycles(const host::Options& o, host::HostSession& session, const std::vector<host::Tag>& tags,
                Outputs& out, host::ValueCounts& values, north::Gateway* gateway) {
  host::Poller poller(session, tags, {o.writeEveryCycle ? host::WriteMode::everyCycle : host::WriteMode::once, o.verify});
  if (out.csv != nullptr && !out.csv->write(host::formatCsvHeader(tags))) return false;
  host::CycleOutput shown = cycleOutput(o, session, tags, out);
  bool anyErroneous = false;
  // Two reports in turn, the last cycle's kept for its changes: their memory serves every cycle.
  host::CycleReport report, previous;
  for (long cycle = 1; o.cycles == 0 || cycle <= o.cycles; ++cycle) {
    if (host::stopSignal() != 0) break;
    // Writes asked for over the network go out at this cycle boundary, never from another thread.
    if (gateway != nullptr) {
      for (north::WriteCommand& w : gateway->takeWrites()) poller.writeOnce(w.tagIndex, std::move(w.tag));
    }
    poller.cycle(report);
    if (gateway != nullptr) feedGateway(*gateway, session, report);
    anyErroneous = anyErroneous || report.anyErroneous();
    values += report.values;
    const bool written = showCycle(o, shown, tags, report, cycle == 1 ? nullptr : &previous, out);
    std::swap(report, previous);
    if (!written) break;
    if (host::stopSignal() != 0 || cycle == o.cycles) break;
    waitBetweenCycles(o.intervalMs);
    if (host::stopSignal() != 0) break;
  }
  return anyErroneous;
}

// Closes the session in order, then prints the summary and closes the outputs.
void finish(const host::Options& o, host::HostSession& session, const host::ValueCounts& values, Outputs& out) {
  host::RunStatistics stats = session.statistics();
  stats.values = values;
  host::applyLinkHealth(stats, session.diagnostics().healthRows());
  ClkDiagnostics channel{};
  const ClkDiagnostics* counters = session.diagnostics().read(channel) ? &channel : nullptr;
  session.stop();
  if (o.json && !out.standardOutput.failed()) out.standardOutput.write(host::formatSummaryJson(stats, counters));
  else out.toPerson(host::formatSummary(stats, counters));
  out.csvFile.close();
  out.standardOutput.close();
}

// The first cycle's requests as the driver builds them, none sent: the media
// library is never loaded, so no session is opened and nothing can go out.
int dryRun(const host::Options& o, const std::vector<host::Tag>& tags) {
  const std::string folder = platform::directoryPart(platform::executablePath());
  host::HostSession session;
  std::string why;
  const bool started = session.startDryRun(folder, why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return setupFailure(why);
  session.setMaxGap(o.maxGap);
  const host::PollSettings settings{o.writeEveryCycle ? host::WriteMode::everyCycle : host::WriteMode::once, o.verify};
  host::Poller poller(session, tags, settings);
  const host::CycleReport report = poller.cycle();
  const std::vector<host::BuiltRequest> built = session.builtRequests();
  const host::DryRunPlan plan = host::steadyReadPlan(session, tags, settings, o.maxGap);
  session.stop();
  const std::string table(contract::addressTableFileName);
  host::OutputSink out = host::OutputSink::standardOutput();
  if (!out.write(host::formatDryRun(tags, report, built, host::readAddrTableFile(folder + table, table)) +
                 host::formatDryRunPlan(plan)) ||
      !out.close()) {
    std::fprintf(stderr, "clkhost: %s.\n", out.failureText().c_str());
    return exitOutputFailed;
  }
  const bool refused =
      std::any_of(built.begin(), built.end(), [](const host::BuiltRequest& b) { return b.frame.empty(); });
  return refused ? exitErroneous : exitGood;
}

int run(const host::Options& o, const std::vector<host::Tag>& tags) {
  Outputs out;
  std::string why;
  if (!openOutputs(o, out, why)) return setupFailure(why);
  std::unique_ptr<north::Gateway> gateway;
  if (north::Gateway::wanted(o) && !(gateway = north::Gateway::start(o, tags, why))) return setupFailure(why);
  host::installStopHandlers();
  host::HostSession session;
  session.setStopQuery(stopRequest);
  const bool started = session.start(platform::directoryPart(platform::executablePath()), why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return setupFailure(why);
  session.setMaxGap(o.maxGap);
  // The table names the back end above itself; JSON carries it in every object.
  if (o.verbose) out.toPerson("link library: " + session.diagnostics().origin() + "\n");
  const std::string backend = session.diagnostics().backend();
  if (!out.table && (o.verbose || !o.json)) out.toPerson(host::formatBackendLine(backend) + host::simulatorNote(backend));
  host::ValueCounts values;
  const bool anyErroneous = pollCycles(o, session, tags, out, values, gateway.get());
  if (gateway) gateway->stop();
  finish(o, session, values, out);
  if (out.failed()) {
    std::fprintf(stderr, "clkhost: %s\n", out.failureSentence().c_str());
    return exitOutputFailed;
  }
  if (host::stopSignal() != 0) return host::exitCodeForSignal(host::stopSignal());
  return anyErroneous ? exitErroneous : exitGood;
}

// --scan and --doctor: one line (or JSON object) an entry of the address table.
std::string scanReport(const host::Options& o, const std::vector<host::ScanEntry>& entries, bool& allWell) {
  std::string text;
  allWell = true;
  for (const host::ScanEntry& e : entries) {
    if (!o.doctor) {
      allWell = allWell && host::answered(e);
      text += o.json ? host::formatScanJson(e) : host::formatScanLine(e);
      continue;
    }
    const std::vector<host::DoctorFinding> findings = host::diagnose(e);
    allWell = allWell && !host::anyProblem(findings);
    text += o.json ? host::formatDoctorJson(e, findings) : host::formatDoctor(e, findings);
  }
  return text;
}

int runScan(const host::Options& o) {
  host::installStopHandlers();
  host::HostSession session;
  session.setStopQuery(stopRequest);
  std::string why;
  const bool started = session.start(platform::directoryPart(platform::executablePath()), why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return setupFailure(why);
  if (session.addressBook().empty()) {
    return setupFailure("omron_clk_addr_tab beside the host program holds no entry to scan.");
  }
  std::vector<host::ScanEntry> entries = host::scanAddressTable(session);
  if (o.doctor) host::probeMemory(session, entries);
  const std::string backend = o.json ? "" : host::formatBackendLine(session.diagnostics().backend());
  session.stop();
  bool allWell = true;
  host::OutputSink out = host::OutputSink::standardOutput();
  if (!out.write(backend + scanReport(o, entries, allWell)) || !out.close()) {
    std::fprintf(stderr, "clkhost: %s; the run was stopped.\n", out.failureText().c_str());
    return exitOutputFailed;
  }
  if (host::stopSignal() != 0) return host::exitCodeForSignal(host::stopSignal());
  return allWell ? exitGood : exitErroneous;
}

}  // namespace

int main(int argc, char** argv) {
  host::Options options;
  std::string why;
  if (!host::parseOptions(argc, argv, options, why)) {
    std::fprintf(stderr, "clkhost: %s\nTry 'clkhost --help' for more information.\n", why.c_str());
    return exitSetup;
  }
  if (options.help || options.version) {
    host::OutputSink out = host::OutputSink::standardOutput();
    if (out.write(options.help ? host::usageText() : host::versionText()) && out.close()) return exitGood;
    std::fprintf(stderr, "clkhost: %s.\n", out.failureText().c_str());
    return exitOutputFailed;
  }
  if (options.scan || options.doctor) return runScan(options);
  if (options.check) return host::runCheck(options);
  std::vector<host::Tag> tags;
  if (!loadTags(options, tags)) return exitSetup;
  return options.dryRun ? dryRun(options, tags) : run(options, tags);
}
