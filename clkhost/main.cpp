// clkhost: reads and writes a list of tags through the driver and the media
// library, as a supervisory host does, and shows their values. The program
// wires the parts together: the engine polls, the outputs and the gateway
// take each cycle, the commissioning commands run instead of a poll.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "clkhost/options.h"
#include "clkhost/stop_signal.h"
#include "commission/check.h"
#include "commission/dry_run.h"
#include "commission/scan_command.h"
#include "host/exit.h"
#include "host/host_session.h"
#include "host/log_check.h"
#include "host/polling_loop.h"
#include "north/gateway.h"
#include "output/output_sink.h"
#include "output/run_output.h"
#include "platform/platform.h"
#include "tags/items_file.h"
#include "text/text.h"

namespace {

using host::setupFailure;

// --write NAME=VALUE on the tags; false with the reason.
bool applyWrites(const clkhost::Options& o, std::vector<tags::Tag>& tags, std::string& why) {
  for (const auto& [name, value] : o.writes) {
    tags::Tag* tag = nullptr;
    for (auto& t : tags) tag = t.name == name ? &t : tag;
    if (tag == nullptr) return why = "--write names no tag of the items file: " + text::visible(name), false;
    if (!tags::setWriteValue(*tag, value, why)) return why = "--write " + text::visible(name) + ": " + why, false;
  }
  tags::applyWordOrder(tags, o.wordOrder);
  return true;
}

// The tags to poll; false after the reasons went to standard error.
bool loadTags(const clkhost::Options& o, std::vector<tags::Tag>& tags) {
  std::string text, why;
  if (!tags::readItemsText(o.itemsFile, text, why)) return setupFailure(why), false;
  tags::ItemsFile items = tags::parseItemsFile(text);
  if (items.errorCount > 0) {
    std::fputs(tags::itemsErrorReport(o.itemsFile, items).c_str(), stderr);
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

host::StopRequest stopRequest() {
  return clkhost::stopSignal() == 0 ? host::StopRequest::none : host::StopRequest::stop;
}

host::PollSettings pollSettings(const clkhost::Options& o) {
  return {o.writeEveryCycle ? host::WriteMode::everyCycle : host::WriteMode::once, o.verify};
}

// The summary's figures: the session's, the values the cycles showed, and the link library's view of each UnitID.
host::RunStatistics runStatistics(const host::HostSession& session, const host::LoopOutcome& outcome) {
  host::RunStatistics stats = session.statistics();
  stats.values = outcome.values;
  stats.classes = outcome.classes;
  host::applyLinkHealth(stats, session.diagnostics().healthRows());
  return stats;
}

int run(const clkhost::Options& o, const std::vector<tags::Tag>& tags) {
  output::RunOutput out;
  std::string why;
  if (!out.open({o.csvFile, o.json, o.verbose, o.cycles}, why)) return setupFailure(why);
  std::unique_ptr<north::Gateway> gateway;
  if (o.north.wanted() && !(gateway = north::Gateway::start(o.north, tags, why))) return setupFailure(why);
  clkhost::installStopHandlers();
  host::HostSession session;
  session.setStopQuery(stopRequest);
  const bool started = session.start(platform::directoryPart(platform::executablePath()), why);
  std::fputs(host::unwritableLogsNote().c_str(), stderr);
  if (!started) return setupFailure(why);
  session.setMaxGap(o.maxGap);
  // The gateway sees a cycle before the outputs, as it always has.
  std::vector<host::CycleSink*> sinks;
  if (gateway) sinks.push_back(gateway.get());
  sinks.push_back(&out);
  const host::LoopSettings loop{o.cycles, o.intervalMs, pollSettings(o), [] { return clkhost::stopSignal() != 0; }};
  const host::LoopOutcome outcome = out.begin(session, tags) ? host::pollCycles(session, tags, loop, sinks) : host::LoopOutcome{};
  if (gateway) gateway->stop();
  // The session closes in order before the summary is shown.
  const host::RunStatistics stats = runStatistics(session, outcome);
  ClkDiagnostics channel{};
  const ClkDiagnostics* counters = session.diagnostics().read(channel) ? &channel : nullptr;
  session.stop();
  out.finish(stats, counters);
  if (out.failed()) {
    std::fprintf(stderr, "clkhost: %s\n", out.failureSentence().c_str());
    return host::exitOutputFailed;
  }
  if (clkhost::stopSignal() != 0) return clkhost::exitCodeForSignal(clkhost::stopSignal());
  return outcome.anyErroneous ? host::exitErroneous : host::exitGood;
}

// --scan and --doctor; a run stopped by a signal says so in its exit code.
int runScan(const clkhost::Options& o) {
  clkhost::installStopHandlers();
  const int code = commission::runScan({o.doctor, o.json, stopRequest});
  const bool ranThrough = code == host::exitGood || code == host::exitErroneous;
  return ranThrough && clkhost::stopSignal() != 0 ? clkhost::exitCodeForSignal(clkhost::stopSignal()) : code;
}

}  // namespace

int main(int argc, char** argv) {
  clkhost::Options options;
  std::string why;
  if (!clkhost::parseOptions(argc, argv, options, why)) {
    std::fprintf(stderr, "clkhost: %s\nTry 'clkhost --help' for more information.\n", why.c_str());
    return host::exitSetup;
  }
  if (options.help || options.version) {
    output::OutputSink out = output::OutputSink::standardOutput();
    if (out.write(options.help ? clkhost::usageText() : clkhost::versionText()) && out.close()) return host::exitGood;
    std::fprintf(stderr, "clkhost: %s.\n", out.failureText().c_str());
    return host::exitOutputFailed;
  }
  if (options.scan || options.doctor) return runScan(options);
  if (options.check) return commission::runCheck(options.itemsFile);
  std::vector<tags::Tag> tags;
  if (!loadTags(options, tags)) return host::exitSetup;
  return options.dryRun ? commission::runDryRun(pollSettings(options), options.maxGap, tags, options.intervalMs)
                        : run(options, tags);
}
