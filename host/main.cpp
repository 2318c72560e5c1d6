// clkhost: reads and writes a list of tags through the driver and the media
// library, as a supervisory host does, and shows their values.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/host_session.h"
#include "host/items_file.h"
#include "host/options.h"
#include "host/output.h"
#include "host/poller.h"
#include "host/statistics.h"
#include "host/stop_signal.h"
#include "platform/platform.h"

namespace {

constexpr int exitGood = 0;
constexpr int exitErroneous = 1;
constexpr int exitSetup = 2;
// How often a wait between cycles looks for a stop request.
constexpr auto stopPollStep = std::chrono::milliseconds(20);

int setupFailure(const std::string& sentence) {
  std::fprintf(stderr, "clkhost: %s\n", sentence.c_str());
  return exitSetup;
}

// The whole items file; false with a sentence when it cannot serve as one.
bool readItemsText(const std::string& path, std::string& text, std::string& why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return why = path + " is a directory, not an items file.", false;
  std::FILE* file = platform::openFileForReading(path);
  if (file == nullptr) return why = "cannot open the items file " + path + ".", false;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return true;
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
  if (!readItemsText(o.itemsFile, text, why)) return setupFailure(why), false;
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

// Where each kind of output goes.
struct Outputs {
  std::FILE* csv = nullptr;       // CSV rows, or none
  std::FILE* person = stdout;     // the plan, the requests, the back end: beside JSON or CSV on standard error
  bool table = true;              // the table on standard output
  ~Outputs() {
    if (csv != nullptr && csv != stdout) std::fclose(csv);
  }
};

bool openOutputs(const host::Options& o, Outputs& out, std::string& why) {
  const bool csvToStdout = o.csvFile == "-";
  out.table = !o.json && !csvToStdout;
  out.person = out.table ? stdout : stderr;
  if (o.csvFile.empty()) return true;
  out.csv = csvToStdout ? stdout : std::fopen(o.csvFile.c_str(), "wb");
  if (out.csv == nullptr) return why = "cannot write the CSV file " + o.csvFile + ".", false;
  return true;
}

// Waits between cycles, ending early when a stop is requested.
void waitBetweenCycles(long intervalMs) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(intervalMs);
  while (host::stopSignal() == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::min<Clock::duration>(stopPollStep, until - Clock::now()));
  }
}

void showCycle(const host::Options& o, const host::HostSession& session, const std::vector<host::Tag>& tags,
               const host::CycleReport& report, const Outputs& out) {
  std::string person;
  if (o.verbose) person += host::formatPlan(tags, report) + host::formatRequests(report);
  std::string text;
  if (out.table && o.cycles != 1 && platform::isTerminal(stdout)) text += "\x1b[H\x1b[2J";  // rewrite in place
  if (out.table) {
    text += person;
    if (o.cycles != 1) text += host::formatCycleLine(report);
    text += host::formatBackendLine(session.diagnostics().backend()) + host::formatTable(tags, report);
  } else if (!person.empty()) {
    std::fputs(person.c_str(), out.person);
  }
  if (o.json) text += host::formatJson(tags, report, session.diagnostics().backend());
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  if (out.csv != nullptr) {
    std::fputs(host::formatCsvRow(tags, report).c_str(), out.csv);
    std::fflush(out.csv);
  }
}

// Polls until the cycles are done or a stop is requested; true when some value was erroneous.
bool pollCycles(const host::Options& o, host::HostSession& session, const std::vector<host::Tag>& tags,
                const Outputs& out) {
  host::Poller poller(session, tags, {o.writeEveryCycle ? host::WriteMode::everyCycle : host::WriteMode::once, o.verify});
  if (out.csv != nullptr) std::fputs(host::formatCsvHeader(tags).c_str(), out.csv);
  bool anyErroneous = false;
  for (long cycle = 1; o.cycles == 0 || cycle <= o.cycles; ++cycle) {
    const host::CycleReport report = poller.cycle();
    anyErroneous = anyErroneous || report.anyErroneous();
    showCycle(o, session, tags, report, out);
    if (host::stopSignal() != 0 || cycle == o.cycles) break;
    waitBetweenCycles(o.intervalMs);
    if (host::stopSignal() != 0) break;
  }
  return anyErroneous;
}

// Closes the session in order, then prints the summary.
void finish(const host::Options& o, host::HostSession& session, const Outputs& out) {
  const host::RunStatistics stats = session.statistics();
  ClkDiagnostics channel{};
  const ClkDiagnostics* counters = session.diagnostics().read(channel) ? &channel : nullptr;
  session.stop();
  if (o.json) std::fputs(host::formatSummaryJson(stats, counters).c_str(), stdout);
  else std::fputs(host::formatSummary(stats, counters).c_str(), out.person);
}

int run(const host::Options& o, const std::vector<host::Tag>& tags) {
  Outputs out;
  std::string why;
  if (!openOutputs(o, out, why)) return setupFailure(why);
  host::installStopHandlers();
  host::HostSession session;
  if (!session.start(platform::directoryPart(platform::executablePath()), why)) return setupFailure(why);
  // The table names the back end above itself; JSON carries it in every object.
  if (o.verbose) std::fprintf(out.person, "link library: %s\n", session.diagnostics().origin().c_str());
  if (!out.table && (o.verbose || !o.json)) {
    std::fputs(host::formatBackendLine(session.diagnostics().backend()).c_str(), out.person);
  }
  const bool anyErroneous = pollCycles(o, session, tags, out);
  finish(o, session, out);
  if (host::stopSignal() != 0) return host::exitCodeForSignal(host::stopSignal());
  return anyErroneous ? exitErroneous : exitGood;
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
    std::fputs((options.help ? host::usageText() : host::versionText()).c_str(), stdout);
    return exitGood;
  }
  std::vector<host::Tag> tags;
  if (!loadTags(options, tags)) return exitSetup;
  return run(options, tags);
}
