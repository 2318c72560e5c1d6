#pragma once
// A run's cycles as they reach standard output and the CSV file. Each
// cycle's text is made in memory kept from cycle to cycle and written in one
// call a destination; whether standard output is a live screen, and how many
// lines it shows, is asked once, when the run starts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/poller.h"
#include "output/output.h"
#include "output/output_sink.h"
#include "tags/items_file.h"

namespace output {

struct CycleOutputSettings {
  bool table = true;           // the table under its cycle line and back end line
  bool json = false;           // JSON lines
  bool markChanges = false;    // a run of several cycles: mark what changed since the last
  bool live = false;           // a terminal, rewritten in place each cycle
  std::size_t screenRows = 0;  // the terminal's lines when live; 0 when it does not say: every row
};

class CycleOutput {
 public:
  CycleOutput(const std::vector<tags::Tag>& tags, const std::string& backend, CycleOutputSettings settings);

  // Writes the cycle: to screen the table under the person's lines (person),
  // and the JSON lines, in one write; to csv, when given, its row (in the same
  // write when csv is screen). previous: the last cycle's report, or none.
  // False when a write failed.
  bool show(const host::CycleReport& report, const host::CycleReport* previous, std::string_view person,
            OutputSink& screen, OutputSink* csv);

 private:
  void appendTable(const host::CycleReport& report, const host::CycleReport* previous, std::string_view person);
  // The header and the rows of the shown page; anyChanged: some row is marked changed.
  void appendRows(const host::CycleReport& report, const TableView& view, bool anyChanged);
  // A cycle of a slower class, whose table is not shown: its changes are marked in the next table.
  void noteUnshownChanges(const host::CycleReport& report, const host::CycleReport* previous);
  // The rows shown this cycle, and the note on the cycle line that says which.
  TableView pageOf(const host::CycleReport& report, std::string_view person);

  const std::vector<tags::Tag>& tags_;
  CycleOutputSettings settings_;
  TableLayout layout_;
  std::string backendLine_;
  std::string jsonBackend_;
  std::vector<std::string> jsonHeads_;
  std::vector<char> changed_;  // changed_[k]: tags_[k] shows another value than in the last cycle
  std::vector<char> changedUnshown_;  // changedUnshown_[k]: changed in a cycle whose table was not shown
  // The last table's rows: each row's text in lastText_, with what it was written from.
  struct KeptRow {
    std::uint64_t serial = 0;  // the result's; 0: no text kept
    char mark = '\0';
    std::size_t begin = 0;
    std::size_t length = 0;
  };
  std::vector<KeptRow> keptRows_;
  std::size_t keptFirst_ = 0, keptLast_ = 0;  // the page they were shown in
  std::size_t keptStart_ = 0, keptLength_ = 0;  // where the rows are in lastText_; a row's begin counts from there
  std::uint64_t keptVersion_ = 0;             // the results' version they were written from
  bool keptMarked_ = false;                   // some row was marked changed
  std::string note_;
  std::string text_;
  std::string lastText_;             // the last table's text
  bool textIsTable_ = false;          // text_ holds the last table's text, not only a slower class's lines
  std::string csv_;
};

}  // namespace output
