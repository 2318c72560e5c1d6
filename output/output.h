#pragma once
// How clkhost shows a cycle: a table, JSON lines or CSV rows, the block plan
// and the requests. An erroneous value is shown as an error with its reason,
// never as a number.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "host/poller.h"
#include "tags/items_file.h"

namespace output {

// The line above the table: which back end serves the values.
std::string formatBackendLine(const std::string& backend);
// Under the embedded simulator's back end line where values are shown, a line
// that says its values are no plant's; empty for any other back end.
std::string simulatorNote(const std::string& backend);
// "cycle 3 at 2026-12-13 05:21:59.248 +01:00, 1.234 ms", in local time as the
// logs write it; a note, when given, follows after "; ".
std::string formatCycleLine(const host::CycleReport& report, const std::string& note = "");
// The same, appended to out: a cycle's texts are made in memory kept from cycle to cycle.
void appendCycleLine(std::string& out, const host::CycleReport& report, std::string_view note);

// Which rows of a cycle's table are shown, and whether changes are marked.
struct TableView {
  bool markChanges = false;                          // a run of several cycles: a first column marks changes
  const std::vector<host::TagResult>* previous = nullptr;  // the last cycle's results; none in the first cycle
  const std::vector<char>* changed = nullptr;        // (*changed)[k]: row k changed, when already known
  std::size_t firstRow = 0;
  std::size_t rowCount = std::numeric_limits<std::size_t>::max();
};
// With scan classes: tags[k]'s value is of an earlier cycle, of another class than this one's.
bool readEarlier(const host::CycleReport& report, std::size_t k);
// " (read 4.2 s ago)": the age of a value read in an earlier cycle, after it in the table.
void appendAge(std::string& out, std::int64_t ageMs);
// The marker of a value that changed since the last cycle.
inline constexpr char changedMark = '*';
// The tags as typed (D1004, dm 100), their format and their values.
std::string formatTable(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const TableView& view = {});
// The table's parts that stay from cycle to cycle: its header, and each tag's
// row up to its value (name, unit, address and format, in their columns).
struct TableLayout {
  std::string header;
  std::vector<std::string> rows;
  std::vector<std::string> units;  // what follows each tag's value: " bar", or nothing
};
TableLayout tableLayout(const std::vector<tags::Tag>& tags);
// The table appended to out: a cycle's texts are made in memory kept from cycle to cycle.
void appendTable(std::string& out, const TableLayout& layout, const host::CycleReport& report, const TableView& view = {});
// One row of it, the row of tags[k]; the rows of the shown page are k = view.firstRow on.
void appendTableRow(std::string& out, const TableLayout& layout, const host::CycleReport& report, const TableView& view,
                    std::size_t k);
// True when what a tag shows differs from the last cycle: a value, or good and erroneous in turn.
// By the texts alone:
bool valueTextChanged(const host::TagResult& before, const host::TagResult& now);
// The same, at once for a result kept (one serial):
inline bool valueChanged(const host::TagResult& before, const host::TagResult& now) {
  if (now.serial != 0 && now.serial == before.serial) return false;  // one result, kept
  return valueTextChanged(before, now);
}
// The first column of row k when changes are marked (changedMark or a blank); '\0' when they are not.
inline char rowMark(const host::CycleReport& report, const TableView& view, std::size_t k) {
  if (!view.markChanges) return '\0';
  const bool changed = view.changed != nullptr ? k < view.changed->size() && (*view.changed)[k] != 0
                       : view.previous != nullptr && k < view.previous->size() &&
                           valueChanged((*view.previous)[k], report.results[k]);
  return changed ? changedMark : ' ';
}

// The rows a cycle shows of a table of `rows` rows on a screen with room for
// `room` of them: all when they fit, else a page a cycle, in turn.
struct TablePage {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t number = 1;  // from 1
  std::size_t pages = 1;
};
TablePage pageOfCycle(std::size_t rows, std::size_t room, std::uint64_t cycle);
// One JSON object a tag, each with the cycle number and its time in milliseconds.
std::string formatJson(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const std::string& backend);
// A tag's object up to its value: {"name":...,"eng_unit":...,"desc":...,"scale":...,
// each setting only when the items file gives it.
std::string jsonHead(const tags::Tag& tag);
// The fields of a tag's settings: ,"eng_unit":"bar","desc":"inlet pressure","scale":0.1 (those it has).
std::string jsonSettings(const tags::Tag& tag);
// The same, appended to out, with each tag's head (jsonHead) and the back end already JSON.
void appendJson(std::string& out, const std::vector<std::string>& jsonHeads, const host::CycleReport& report,
                std::string_view jsonBackend);
// A tag's column is headed by its name, and its engineering unit in brackets: "pressure [bar]".
std::string formatCsvHeader(const std::vector<tags::Tag>& tags);
std::string formatCsvRow(const std::vector<tags::Tag>& tags, const host::CycleReport& report);
void appendCsvRow(std::string& out, const std::vector<tags::Tag>& tags, const host::CycleReport& report);
// Which words share one request, and the tags they serve.
std::string formatPlan(const std::vector<tags::Tag>& tags, const host::CycleReport& report);
// Every request of the cycle with its outcome and round trip.
std::string formatRequests(const host::CycleReport& report);

// The fields that say why a value is flagged, for a program to act on:
// ,"error":...,"reason":... and what is known (end code, link error, where).
std::string jsonFailure(const host::Failure& failure);

}  // namespace output
