#include "output/output_cycle.h"

#include <algorithm>

#include "output/output.h"
#include "text/text.h"

namespace output {
namespace {

// Room kept beyond a cycle's text, so that a value a digit longer in the next
// cycle does not make the buffer grow again.
void keepRoom(std::string& text) {
  if (text.capacity() < text.size() + text.size() / 4) text.reserve(text.size() + text.size() / 2);
}

}  // namespace

CycleOutput::CycleOutput(const std::vector<tags::Tag>& tags, const std::string& backend, CycleOutputSettings settings)
    : tags_(tags), settings_(settings), layout_(tableLayout(tags)), backendLine_(formatBackendLine(backend) + simulatorNote(backend)), jsonBackend_(text::jsonString(backend)) {
  for (const tags::Tag& t : tags_) jsonHeads_.push_back(jsonHead(t));
  note_.reserve(128);
}

TableView CycleOutput::pageOf(const host::CycleReport& report, std::string_view person) {
  TableView view;
  if (!settings_.live) return view;
  // Above the rows: the person's lines, the cycle line, the back end's lines, the header, and a line for the cursor.
  const auto linesAbove = static_cast<std::size_t>(std::count(person.begin(), person.end(), '\n') +
                                                   std::count(backendLine_.begin(), backendLine_.end(), '\n') + 3);
  const std::size_t screen = settings_.screenRows;
  const std::size_t room = screen > linesAbove ? screen - linesAbove : 1;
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

void CycleOutput::appendTable(const host::CycleReport& report, const host::CycleReport* previous, std::string_view person) {
  note_.clear();
  TableView view = pageOf(report, person);
  view.markChanges = settings_.markChanges;
  view.previous = previous != nullptr ? &previous->results : nullptr;
  // Each row's change found once, for the note and for its mark; none when both reports hold the same results.
  bool anyChanged = false;
  changed_.assign(tags_.size(), 0);
  const bool same = previous != nullptr && report.resultsVersion != 0 && previous->resultsVersion == report.resultsVersion;
  for (std::size_t k = 0; previous != nullptr && !same && k < tags_.size() && k < previous->results.size(); ++k) {
    changed_[k] = valueChanged(previous->results[k], report.results[k]) ? 1 : 0;
    anyChanged = anyChanged || changed_[k] != 0;
  }
  // With scan classes, what changed in the cycles of slower classes since the last table.
  for (std::size_t k = 0; k < changedUnshown_.size() && k < changed_.size(); ++k) {
    changed_[k] = static_cast<char>(changed_[k] | changedUnshown_[k]);
    anyChanged = anyChanged || changed_[k] != 0;
  }
  changedUnshown_.assign(changedUnshown_.size(), 0);
  view.changed = &changed_;
  if (view.markChanges && anyChanged) {
    if (!note_.empty()) note_ += "; ";
    note_.append(1, changedMark).append(" changed since the last cycle");
  }
  text_ += person;
  appendCycleLine(text_, report, note_);
  text_ += backendLine_;
  appendRows(report, view, anyChanged);
}

void CycleOutput::appendRows(const host::CycleReport& report, const TableView& view, bool anyChanged) {
  const std::size_t rows = std::min(layout_.rows.size(), report.results.size());
  const std::size_t first = std::min(view.firstRow, rows);
  const std::size_t last = first + std::min(view.rowCount, rows - first);
  if (view.markChanges) text_ += "  ";
  text_ += layout_.header;
  if (keptRows_.size() != rows || first != keptFirst_ || last != keptLast_) {
    keptRows_.assign(rows, KeptRow{});
    keptFirst_ = first;
    keptLast_ = last;
    keptVersion_ = 0;
  }
  const std::size_t start = text_.size();
  const bool marked = view.markChanges && anyChanged;
  // With scan classes the rows of other classes show their age, which moves from table to table.
  const bool aged = !report.tagReadMs.empty();
  if (keptVersion_ != 0 && keptVersion_ == report.resultsVersion && !marked && !keptMarked_ && !aged) {
    // The results the rows were written from, and no mark then or now: the rows read as they did.
    text_.append(lastText_, keptStart_, keptLength_);
  } else {
    // A row whose result and mark are those it was last written with is
    // copied from the last cycle's text, runs of such rows in one go.
    std::size_t runBegin = 0, runEnd = 0;  // a run of lastText_ still to copy
    const auto flush = [&] { text_.append(lastText_, runBegin, runEnd - runBegin), runBegin = runEnd; };
    for (std::size_t k = first; k < last; ++k) {
      KeptRow& kept = keptRows_[k];
      const host::TagResult& r = report.results[k];
      const char mark = rowMark(report, view, k);
      const bool rowAged = aged && (report.tagReadMs[k] == 0 || readEarlier(report, k));
      if (r.serial != 0 && kept.serial == r.serial && kept.mark == mark && !rowAged) {
        const std::size_t from = keptStart_ + kept.begin;
        if (from != runEnd) flush(), runBegin = runEnd = from;
        kept.begin = text_.size() + (from - runBegin) - start;
        runEnd = from + kept.length;
        continue;
      }
      flush();
      const std::size_t at = text_.size();
      appendTableRow(text_, layout_, report, view, k);
      kept = KeptRow{r.serial, mark, at - start, text_.size() - at};
    }
    flush();
  }
  keptStart_ = start;
  keptLength_ = text_.size() - start;
  keptVersion_ = report.resultsVersion;
  keptMarked_ = marked;
}

void CycleOutput::noteUnshownChanges(const host::CycleReport& report, const host::CycleReport* previous) {
  if (previous == nullptr) return;
  changedUnshown_.resize(tags_.size(), 0);
  for (std::size_t k = 0; k < tags_.size() && k < previous->results.size() && k < report.results.size(); ++k) {
    if (!readEarlier(report, k) && valueChanged(previous->results[k], report.results[k])) changedUnshown_[k] = 1;
  }
}

bool CycleOutput::show(const host::CycleReport& report, const host::CycleReport* previous, std::string_view person,
                       OutputSink& screen, OutputSink* csv) {
  // With scan classes the table comes with the fastest class's cycles; the others' changes wait for it.
  const bool table = settings_.table && report.ofFastestClass;
  // The last table's text stays in lastText_, for the rows that read as they did.
  if (textIsTable_) lastText_.swap(text_);
  textIsTable_ = table;
  text_.clear();
  if (settings_.live && table) text_ += "\x1b[H\x1b[2J";  // rewrite in place
  if (table) appendTable(report, previous, person);
  else if (settings_.table) noteUnshownChanges(report, previous);
  if (settings_.json) appendJson(text_, jsonHeads_, report, jsonBackend_);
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

}  // namespace output
