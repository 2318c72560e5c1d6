// clkhost: polls a list of tags through the driver and the media library, as
// a supervisory host does, and shows their values.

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

// The tags to poll, --write applied; false after the reasons went to standard error.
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
    setupFailure("the items file " + o.itemsFile + " holds no tag; write one a line: name unit area offset [value].");
    return false;
  }
  for (const auto& [name, value] : o.writes) {
    host::Tag* tag = nullptr;
    for (auto& t : items.tags) tag = t.name == name ? &t : tag;
    std::uint16_t word = 0;
    if (tag == nullptr) return setupFailure("--write names no tag of the items file: " + host::visible(name)), false;
    if (!host::parseWriteValue(value, tag->areaIndex, word, why)) {
      return setupFailure("--write " + host::visible(name) + ": " + why), false;
    }
    tag->writeValue = word;
  }
  tags = std::move(items.tags);
  return true;
}

// Waits between cycles, ending early when a stop is requested.
void waitBetweenCycles(long intervalMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
  while (host::stopSignal() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(stopPollStep, until - std::chrono::steady_clock::now()));
  }
}

// What one cycle shows.
std::string showCycle(const host::Options& o, const host::HostSession& session, const std::vector<host::Tag>& tags,
                      const std::vector<host::TagResult>& results, const std::vector<host::Block>& plan, long cycle,
                      bool live) {
  std::string out;
  if (live) out += "\x1b[H\x1b[2J";  // rewrite the table in place
  if (o.verbose) {
    const std::string planText = host::formatPlan(tags, plan, session.lastPlanFirstPass());
    // Standard output stays pure JSON; the plan is for the person.
    if (o.json) std::fputs(planText.c_str(), stderr);
    else out += planText;
  }
  if (o.json) return out + host::formatJson(tags, results, host::utcTimeText(), session.diagnostics().backend());
  if (o.cycles != 1) out += "cycle " + std::to_string(cycle) + " at " + host::utcTimeText() + "\n";
  return out + host::formatBackendLine(session.diagnostics().backend()) + host::formatTable(tags, results);
}

// Where the values come from, for --verbose; on standard error beside JSON.
void showSession(const host::Options& o, const host::HostSession& session) {
  if (!o.verbose) return;
  std::fprintf(o.json ? stderr : stdout, "link library: %s\nbackend: %s\n", session.diagnostics().origin().c_str(),
               session.diagnostics().backend().c_str());
}

// Polls until the cycles are done or a stop is requested; true when some value was erroneous.
bool pollCycles(const host::Options& o, host::HostSession& session, const std::vector<host::Tag>& tags) {
  bool anyErroneous = false;
  const bool live = !o.json && o.cycles != 1 && platform::isTerminal(stdout);
  for (long cycle = 1; o.cycles == 0 || cycle <= o.cycles; ++cycle) {
    std::vector<host::Block> plan;
    const auto results = session.cycle(tags, &plan);
    for (const auto& r : results) anyErroneous = anyErroneous || !r.ok;
    const std::string out = showCycle(o, session, tags, results, plan, cycle, live);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
    if (host::stopSignal() != 0 || cycle == o.cycles) break;
    waitBetweenCycles(o.intervalMs);
    if (host::stopSignal() != 0) break;
  }
  return anyErroneous;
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
  host::installStopHandlers();
  host::HostSession session;
  if (!session.start(platform::directoryPart(platform::executablePath()), why)) return setupFailure(why);
  showSession(options, session);
  const bool anyErroneous = pollCycles(options, session, tags);
  const host::RunStatistics stats = session.statistics();
  ClkDiagnostics channel{};
  const ClkDiagnostics* counters = session.diagnostics().read(channel) ? &channel : nullptr;
  session.stop();
  const std::string summary =
      options.json ? host::formatSummaryJson(stats, counters) : host::formatSummary(stats, counters);
  std::fputs(summary.c_str(), stdout);
  if (host::stopSignal() != 0) return host::exitCodeForSignal(host::stopSignal());
  return anyErroneous ? exitErroneous : exitGood;
}
