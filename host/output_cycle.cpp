#include "host/output_cycle.h"

#include <algorithm>

#include "host/output.h"
#include "host/text.h"

namespace host {
namespace {

// Room kept beyond a cycle's text, so that a value a digit longer in the next
// cycle does not make the buffer grow again.
void keepRoom(std::string& text) {
  if (text.capacity() < text.size() + text.size() / 4) text.reserve(text.size() + text.size() / 2);
}

}  // namespace

CycleOutput::CycleOutput(const std::vector<Tag>& tags, const std::string& backend, CycleOutputSettings settings)
    : tags_(tags), settings_(settings), layout_(tableLayout(tags)), backendLine_(formatBackendLine(backend)), jsonBackend_(jsonString(backend)) {
  for (const Tag& t : tags_) jsonNames_.push_back(jsonString(t.name));
  note_.reserve(128);
}

TableView CycleOutput::pageOf(const CycleReport& report, std::string_view person) {
  TableView view;
  if (!settings_.live) return view;
  // Above the rows: the person's lines, the cycle line, the back end line, the header, and a line for the cursor.
  const auto linesAbove = static_cast<std::size_t>(std::count(person.begin(), person.end(), '\n'));
  const std::size_t screen = settings_.screenRows;
  const std::size_t room = screen > linesAbove + 4 ? screen - linesAbove - 4 : 1;
  const TablePage page = pageOfCycle(tags_.size(), screen == 0 ? tags_.size() : room, report.number);
  view.firstRow = page.first;
  view.rowCount = page.count;
  if (page.pages > 1) {
    note_.append("tags ").append(std::to_string(page.first + 1)).append(" to ");
    note_.append(std::to_string(page.first + page.count)).append(" of ").append(std::to_string(tags_.size()));
    note_.append(", page ").append(std::to_string(page.number)).append(" of ").append(std::to_string(page.pages));
    note_.append(" (a page a cycle)");
  }
  return view;
}

void CycleOutput::appendTable(const CycleReport& report, const std::vector<TagResult>* previous,
                              std::string_view person) {
  note_.clear();
  TableView view = pageOf(report, person);
  view.markChanges = settings_.markChanges;
  view.previous = previous;
  // Each row's change found once, for the note and for its mark.
  bool anyChanged = false;
  changed_.assign(tags_.size(), 0);
  for (std::size_t k = 0; previous != nullptr && k < tags_.size() && k < previous->size(); ++k) {
    changed_[k] = valueChanged((*previous)[k], report.results[k]) ? 1 : 0;
    anyChanged = anyChanged || changed_[k] != 0;
  }
  view.changed = &changed_;
  if (view.markChanges && anyChanged) {
    if (!note_.empty()) note_ += "; ";
    note_.append(1, changedMark).append(" changed since the last cycle");
  }
  text_ += person;
  appendCycleLine(text_, report, note_);
  text_ += backendLine_;
  host::appendTable(text_, layout_, report, view);
}

bool CycleOutput::show(const CycleReport& report, const std::vector<TagResult>* previous, std::string_view person,
                       OutputSink& screen, OutputSink* csv) {
  text_.clear();
  if (settings_.live) text_ += "\x1b[H\x1b[2J";  // rewrite in place
  if (settings_.table) appendTable(report, previous, person);
  if (settings_.json) appendJson(text_, jsonNames_, report, jsonBackend_);
  if (csv == &screen) appendCsvRow(text_, tags_, report);
  keepRoom(text_);
  bool written = text_.empty() || screen.write(text_);
  if (csv != nullptr && csv != &screen) {
    csv_.clear();
    appendCsvRow(csv_, tags_, report);
    keepRoom(csv_);
    written = csv->write(csv_) && written;
  }
  return written;
}

}  // namespace host
