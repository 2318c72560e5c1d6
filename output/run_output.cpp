#include "output/run_output.h"

#include <algorithm>
#include <cstdio>

#include "output/output.h"
#include "platform/platform.h"

namespace output {

bool RunOutput::open(const RunOutputSettings& settings, std::string& why) {
  settings_ = settings;
  const bool csvToStdout = settings.csvFile == "-";
  table_ = !settings.json && !csvToStdout;
  if (settings.csvFile.empty()) return true;
  if (csvToStdout) return csv_ = &standardOutput_, true;
  if (!csvFile_.openFile(settings.csvFile, "the CSV file")) return why = "cannot write the CSV file " + settings.csvFile + ".", false;
  csv_ = &csvFile_;
  return true;
}

void RunOutput::toPerson(const std::string& text) {
  if (table_ && !standardOutput_.failed()) standardOutput_.write(text);
  else std::fputs(text.c_str(), stderr);
}

bool RunOutput::begin(const host::HostSession& session, const std::vector<tags::Tag>& tags) {
  const std::string& backend = session.diagnostics().backend();
  // The table names the back end above itself; JSON carries it in every object.
  if (settings_.verbose) toPerson("link library: " + session.diagnostics().origin() + "\n");
  if (!table_ && (settings_.verbose || !settings_.json)) toPerson(formatBackendLine(backend) + simulatorNote(backend));
  tags_ = &tags;
  CycleOutputSettings shown;
  shown.table = table_;
  shown.json = settings_.json;
  shown.markChanges = settings_.cycles != 1;
  shown.live = table_ && settings_.cycles != 1 && platform::isTerminal(stdout);
  if (shown.live) shown.screenRows = static_cast<std::size_t>(std::max(platform::terminalRows(stdout), 0));
  shown_.emplace(tags, backend, shown);
  return csv_ == nullptr || csv_->write(formatCsvHeader(tags));
}

bool RunOutput::cycleDone(const host::CycleDone& done) {
  std::string person;
  if (settings_.verbose) person += formatPlan(*tags_, done.report) + formatRequests(done.report);
  if (!table_ && !person.empty()) toPerson(person);
  shown_->show(done.report, done.previous, table_ ? std::string_view(person) : std::string_view(), standardOutput_, csv_);
  return !failed();
}

void RunOutput::finish(const host::RunStatistics& stats, const ClkDiagnostics* channel) {
  if (settings_.json && !standardOutput_.failed()) standardOutput_.write(host::formatSummaryJson(stats, channel));
  else toPerson(host::formatSummary(stats, channel));
  csvFile_.close();
  standardOutput_.close();
}

std::string RunOutput::failureSentence() const {
  return (standardOutput_.failed() ? standardOutput_ : csvFile_).failureText() + "; the run was stopped.";
}

}  // namespace output
