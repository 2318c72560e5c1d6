#include "output/output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "clk/api/clk_diagnostics.h"
#include "fins/fins_end_codes.h"
#include "numbers/number_text.h"
#include "text/text.h"
#include "text/time_text.h"

namespace output {
namespace {

template <class Number>
void appendNumber(std::string& out, Number value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  out.append(text, ec == std::errc() ? end : text);
}

// unit: the tag's engineering unit after a blank, or empty.
void appendValueText(std::string& out, const host::TagResult& r, std::string_view unit) {
  if (!r.ok) {
    out += "error: ";
    out += r.failure.text;
    return;
  }
  if (r.wrote) out += "written ";
  out += r.value.shown;
  out += unit;
  if (r.wrote && r.verified) out += ", verified";
  if (r.nonFatalCpuError) out.append(" (").append(host::nonFatalCpuErrorText).append(")");
}

// The format as the table shows it; a bit's number is in its address already.
std::string formatText(const tags::Tag& tag) {
  return tag.format.format == tags::Format::bit ? std::string("bit") : tags::formatName(tag.format);
}

std::string msText(std::int64_t us) { return text::millisecondsText(static_cast<double>(us)); }

// n decimal digits of value, leading zeros kept, at p; p moves past them.
void putDigits(char*& p, unsigned value, int n) {
  for (int k = n - 1; k >= 0; --k, value /= 10) p[k] = static_cast<char>('0' + value % 10);
  p += n;
}

// The same text as msText, made without printf, whose cost a cycle line felt:
// a double holds every such number of microseconds closely enough that its
// three decimals are exactly these.
void appendMilliseconds(std::string& out, std::int64_t us) {
  if (us < 0 || us >= 1'000'000'000'000) {
    out += msText(us);
    return;
  }
  appendNumber(out, us / 1000);
  char fraction[4] = {'.'};
  char* p = fraction + 1;
  putDigits(p, static_cast<unsigned>(us % 1000), 3);
  out.append(fraction, sizeof fraction);
}

}  // namespace

std::string jsonFailure(const host::Failure& f) {
  std::string out = ",\"error\":" + text::jsonString(f.text) + ",\"reason\":" + text::jsonString(host::reasonKey(f.kind));
  if (f.waitedMs >= 0) out += ",\"waited_ms\":" + std::to_string(f.waitedMs);
  if (f.receivedLength >= 0) out += ",\"received\":" + std::to_string(f.receivedLength);
  if (f.expectedLength >= 0) out += ",\"expected\":" + std::to_string(f.expectedLength);
  if (f.endCode) {
    out += ",\"end_code\":" + text::jsonString(fins::codeDigits(*f.endCode)) +
           ",\"end_code_name\":" + text::jsonString(fins::flaggedEndCodeName(*f.endCode));
  }
  if (f.clkError) out += ",\"clk_error\":" + std::to_string(*f.clkError);
  if (f.where) {
    out += ",\"unit_id\":" + std::to_string(f.where->unitId);
    if (!f.where->destination.empty()) out += ",\"destination\":" + text::jsonString(f.where->destination);
    if (!f.where->via.empty()) out += ",\"via\":" + text::jsonString(f.where->via);
  }
  return out;
}

namespace {

// The UnitIDs whose replies in the cycle flagged a non-fatal CPU unit error, ascending: "0 3".
void appendNonFatalUnits(std::string& out, const host::CycleReport& report) {
  std::array<bool, 256> flagged{};
  for (const host::RequestRecord& r : report.requests) flagged[r.first.unitId] = flagged[r.first.unitId] || r.nonFatalCpuError;
  bool first = true;
  for (unsigned unit = 0; unit < flagged.size(); ++unit) {
    if (!flagged[unit]) continue;
    if (!first) out += ' ';
    appendNumber(out, unit);
    first = false;
  }
}

// A CSV field by the usual rules: quoted when it holds a comma, a quote or a
// line break, a quote inside doubled; every other byte as it is.
void appendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) c == '"' ? out += "\"\"" : out += c;
  out += '"';
}

std::string csvField(std::string_view text) {
  std::string out;
  appendCsvField(out, text);
  return out;
}

std::string wordText(const host::WordRef& w) {
  return "unit " + std::to_string(w.unitId) + " area " + tags::areaName(w.areaIndex) + " offset " + std::to_string(w.offset);
}

}  // namespace

std::string formatBackendLine(const std::string& backend) { return "backend: " + backend + "\n"; }

std::string simulatorNote(const std::string& backend) {
  // A first run shows every value 0: the simulated controllers' memory starts
  // empty with each session and goes with it.
  return backend.starts_with(clkSimulatorText) ? "note: the simulated controllers start at zero and keep nothing between runs\n"
                                               : "";
}

std::string formatCycleLine(const host::CycleReport& report, const std::string& note) {
  std::string out;
  appendCycleLine(out, report, note);
  return out;
}

void appendCycleLine(std::string& out, const host::CycleReport& report, std::string_view note) {
  char time[text::localTimeCapacity];
  out += "cycle ";
  appendNumber(out, report.number);
  out.append(" at ").append(time, text::localTimeChars(time, report.startedMs)).append(", ");
  appendMilliseconds(out, report.durationUs);
  out += " ms";
  if (!note.empty()) out.append("; ").append(note);
  out += '\n';
}

bool valueTextChanged(const host::TagResult& before, const host::TagResult& now) {
  if (before.ok != now.ok) return true;
  return now.ok ? before.value.text != now.value.text : before.failure.text != now.failure.text;
}

std::string formatTable(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const TableView& view) {
  std::string out;
  appendTable(out, tableLayout(tags), report, view);
  return out;
}

TableLayout tableLayout(const std::vector<tags::Tag>& tags) {
  std::size_t nameWidth = 4, addressWidth = 7, formatWidth = 6;
  for (const tags::Tag& t : tags) {
    nameWidth = std::max(nameWidth, t.name.size());
    addressWidth = std::max(addressWidth, t.location.size());
    formatWidth = std::max(formatWidth, formatText(t).size());
  }
  TableLayout layout;
  std::string* out = &layout.header;
  const auto column = [&out](std::string_view text, std::size_t width) {
    *out += text;
    if (text.size() < width) out->append(width - text.size(), ' ');
  };
  column("NAME", nameWidth + 2), column("UNITID", 8), column("ADDRESS", addressWidth + 2), column("FORMAT", formatWidth + 2);
  layout.header += "VALUE\n";
  layout.rows.resize(tags.size());
  layout.units.resize(tags.size());
  for (std::size_t k = 0; k < tags.size(); ++k) {
    const tags::Tag& t = tags[k];
    // The engineering unit is printable text, as the items file takes it; shown as it is.
    if (!t.engUnit.empty()) layout.units[k] = " " + t.engUnit;
    out = &layout.rows[k];
    column(t.name, nameWidth + 2), column(std::to_string(t.unitId), 8), column(t.location, addressWidth + 2);
    column(formatText(t), formatWidth + 2);
  }
  return layout;
}

void appendTable(std::string& out, const TableLayout& layout, const host::CycleReport& report, const TableView& view) {
  const std::size_t rows = std::min(layout.rows.size(), report.results.size());
  const std::size_t first = std::min(view.firstRow, rows);
  const std::size_t last = first + std::min(view.rowCount, rows - first);
  if (view.markChanges) out += "  ";
  out += layout.header;
  for (std::size_t k = first; k < last; ++k) appendTableRow(out, layout, report, view, k);
}

void appendTableRow(std::string& out, const TableLayout& layout, const host::CycleReport& report, const TableView& view,
                    std::size_t k) {
  const host::TagResult& r = report.results[k];
  if (const char mark = rowMark(report, view, k); mark != '\0') {
    const char column[2] = {mark, ' '};
    out.append(column, sizeof column);
  }
  out += layout.rows[k];
  if (!report.tagReadMs.empty() && report.tagReadMs[k] == 0) {
    out += "not read yet\n";  // its class has not finished a cycle
    return;
  }
  // Most rows are a value read and nothing more: their text as it is.
  const std::string_view unit = k < layout.units.size() ? std::string_view(layout.units[k]) : std::string_view();
  if (r.ok && !r.wrote && !r.nonFatalCpuError) out.append(r.value.shown).append(unit);
  else appendValueText(out, r, unit);
  if (readEarlier(report, k)) appendAge(out, report.startedMs - report.tagReadMs[k]);
  out += '\n';
}

bool readEarlier(const host::CycleReport& report, std::size_t k) {
  return !report.readNow.empty() && report.readNow[k] == 0;
}

void appendAge(std::string& out, std::int64_t ageMs) {
  char text[48];
  std::snprintf(text, sizeof text, " (read %.1f s ago)", static_cast<double>(std::max<std::int64_t>(ageMs, 0)) / 1000.0);
  out += text;
}

TablePage pageOfCycle(std::size_t rows, std::size_t room, std::uint64_t cycle) {
  if (room == 0) room = 1;
  if (rows <= room) return TablePage{0, rows, 1, 1};
  TablePage page;
  page.pages = (rows + room - 1) / room;
  const std::size_t index = static_cast<std::size_t>((cycle == 0 ? 0 : cycle - 1) % page.pages);
  page.number = index + 1;
  page.first = index * room;
  page.count = std::min(room, rows - page.first);
  return page;
}

std::string jsonSettings(const tags::Tag& tag) {
  std::string out;
  if (!tag.engUnit.empty()) out += ",\"eng_unit\":" + text::jsonString(tag.engUnit);
  if (!tag.description.empty()) out += ",\"desc\":" + text::jsonString(tag.description);
  if (tag.scaled()) out += ",\"scale\":" + numbers::shortestText(tag.scale);
  return out;
}

std::string jsonHead(const tags::Tag& tag) { return "{\"name\":" + text::jsonString(tag.name) + jsonSettings(tag); }

std::string formatJson(const std::vector<tags::Tag>& tags, const host::CycleReport& report, const std::string& backend) {
  std::vector<std::string> heads;
  for (const tags::Tag& t : tags) heads.push_back(jsonHead(t));
  std::string out;
  appendJson(out, heads, report, text::jsonString(backend));
  return out;
}

void appendJson(std::string& out, const std::vector<std::string>& jsonHeads, const host::CycleReport& report,
                std::string_view jsonBackend) {
  char time[text::utcTimeCapacity];
  const std::size_t timeLength = text::utcTimeChars(time, report.startedMs);
  for (std::size_t k = 0; k < jsonHeads.size() && k < report.results.size(); ++k) {
    if (readEarlier(report, k)) continue;  // a line a value read: another class's tags are not of this cycle
    const host::TagResult& r = report.results[k];
    out.append(jsonHeads[k]).append(",\"value\":").append(r.ok ? std::string_view(r.value.json) : "null");
    out += r.ok ? ",\"status\":\"ok\"" : ",\"status\":\"error\"";
    if (!r.ok) out += jsonFailure(r.failure);
    if (r.wrote) out += r.written ? ",\"written\":true" : ",\"written\":false";
    if (r.wrote && r.written && !r.failure.failed() && r.verified) out += ",\"verified\":true";
    if (r.ok && r.nonFatalCpuError) out += ",\"non_fatal_cpu_error\":true";
    out += ",\"cycle\":";
    appendNumber(out, report.number);
    out += ",\"time_ms\":";
    // With scan classes, each value's time is its request's.
    const bool ownTime = k < report.tagReadMs.size() && report.tagReadMs[k] != report.startedMs;
    appendNumber(out, ownTime ? report.tagReadMs[k] : report.startedMs);
    char own[text::utcTimeCapacity];
    const std::size_t ownLength = ownTime ? text::utcTimeChars(own, report.tagReadMs[k]) : 0;
    // The time's digits and signs need no escaping.
    out.append(",\"time\":\"").append(ownTime ? own : time, ownTime ? ownLength : timeLength);
    out.append("\",\"backend\":").append(jsonBackend).append("}\n");
  }
}

std::string formatCsvHeader(const std::vector<tags::Tag>& tags) {
  std::string out = "cycle,time_ms,time";
  for (const tags::Tag& t : tags) out += "," + csvField(t.engUnit.empty() ? t.name : t.name + " [" + t.engUnit + "]");
  return out + ",non_fatal_cpu_error\n";
}

std::string formatCsvRow(const std::vector<tags::Tag>& tags, const host::CycleReport& report) {
  std::string out;
  appendCsvRow(out, tags, report);
  return out;
}

void appendCsvRow(std::string& out, const std::vector<tags::Tag>& tags, const host::CycleReport& report) {
  char time[text::utcTimeCapacity];
  appendNumber(out, report.number);
  out += ',';
  appendNumber(out, report.startedMs);
  out.append(",").append(time, text::utcTimeChars(time, report.startedMs));
  for (std::size_t k = 0; k < tags.size(); ++k) {
    const host::TagResult& r = report.results[k];
    out += ',';
    if (readEarlier(report, k)) continue;  // empty: its class did not read it in this row
    // A cell holds the value exactly, a text its own bytes.
    if (r.ok) appendCsvField(out, r.value.text);
    else appendCsvField(out, "error: " + r.failure.text);
  }
  out += ',';
  appendNonFatalUnits(out, report);
  out += '\n';
}

std::string formatPlan(const std::vector<tags::Tag>& tags, const host::CycleReport& report) {
  std::string out = "block plan (" + std::string(report.planFirstPass ? "first" : "second") + " pass):\n";
  const std::vector<host::Block>& blocks = report.plan.blocks;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out += "  block " + std::to_string(b + 1) + ": " + wordText(blocks[b].first) + ", " +
           std::to_string(blocks[b].count) + " value(s)";
    const std::uint32_t dropped = blocks[b].count - wordsUsed(blocks[b], report.spans);
    if (dropped > 0) out += " (" + std::to_string(dropped) + " read between tags and dropped)";
    out += ":";
    std::vector<std::size_t> spans = blocks[b].spans;
    std::sort(spans.begin(), spans.end());  // the tags in the items file's order
    for (std::size_t k : spans) out += " " + tags[report.readTags[k]].name;
    if (blocks[b].alone) out += " (on its own: read with its neighbours it was refused for its addresses)";
    out += "\n";
  }
  for (std::size_t k = 0; k < report.plan.blockOf.size(); ++k) {
    if (report.plan.blockOf[k] == host::noBlock) out += "  not read: " + tags[report.readTags[k]].name + "\n";
  }
  return out;
}

std::string formatRequests(const host::CycleReport& report) {
  std::string out;
  for (std::size_t k = 0; k < report.requests.size(); ++k) {
    const host::RequestRecord& r = report.requests[k];
    out += "  request " + std::to_string(k + 1) + ": " + (r.write ? "write " : "read ") + wordText(r.first);
    if (!r.write) out += ", " + std::to_string(r.count) + " value(s)";
    out += ": " + (r.failure.failed() ? r.failure.text : std::string("ok"));
    if (r.nonFatalCpuError) out += " (" + std::string(host::nonFatalCpuErrorText) + ")";
    if (r.roundTripUs) out += ", " + msText(*r.roundTripUs) + " ms";
    out += "\n";
  }
  return out;
}

}  // namespace output
