#pragma once
// A run's outputs as one cycle sink: the table or JSON lines on standard
// output, CSV rows on standard output or into a file, and what the person
// reads beside them (the plan, the requests, the back end, the summary), on
// standard error when standard output carries JSON or CSV. Standard output and
// the CSV file are checked; standard error is not: there is nowhere left to
// report its failure.

#include <optional>
#include <string>
#include <vector>

#include "clk/api/clk_diagnostics.h"
#include "host/cycle_sink.h"
#include "host/statistics.h"
#include "output/output_cycle.h"
#include "output/output_sink.h"
#include "tags/items_file.h"

namespace output {

struct RunOutputSettings {
  std::string csvFile;  // "-": standard output; empty: no CSV
  bool json = false;
  bool verbose = false;  // the plan and the requests of each cycle, the link library's origin
  long cycles = 1;       // 0: until stopped; a run of one cycle marks no changes
};

class RunOutput : public host::CycleSink {
 public:
  // Opens the CSV file when one is asked for; false with the reason.
  bool open(const RunOutputSettings& settings, std::string& why);
  // Once the session has started: the lines above the first cycle and the CSV
  // header; whether standard output is a live screen is asked here, once.
  bool begin(const host::HostSession& session, const std::vector<tags::Tag>& tags);
  bool cycleDone(const host::CycleDone& done) override;
  // The summary at the end of the run, then the outputs closed.
  void finish(const host::RunStatistics& stats, const ClkDiagnostics* channel);

  bool failed() const noexcept { return standardOutput_.failed() || csvFile_.failed(); }
  // What failed, and that the run was stopped.
  std::string failureSentence() const;

 private:
  // To the person, on standard output or standard error (also once standard output failed).
  void toPerson(const std::string& text);

  RunOutputSettings settings_;
  OutputSink standardOutput_ = OutputSink::standardOutput();
  OutputSink csvFile_;
  OutputSink* csv_ = nullptr;  // CSV rows, or none
  bool table_ = true;          // the table on standard output; the person's lines beside it
  const std::vector<tags::Tag>* tags_ = nullptr;
  std::optional<CycleOutput> shown_;
};

}  // namespace output
