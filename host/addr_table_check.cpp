#include "host/addr_table_check.h"

#include <algorithm>
#include <cstdio>

#include "clk/clk_config.h"
#include "interface/host_contract.h"
#include "platform/platform.h"
#include "text/text.h"

namespace host {
namespace {

constexpr std::size_t maxNumber = 255;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

// The run of digits at pos, as written; pos moves past it.
std::string digitsAt(std::string_view line, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < line.size() && isDigit(line[pos])) ++pos;
  return std::string(line.substr(start, pos - start));
}

bool fits(const std::string& digits) {
  std::size_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > maxNumber) return false;
  }
  return true;
}

std::string whatIsAt(std::string_view line, std::size_t pos) {
  return pos < line.size() ? text::quoted(line.substr(pos, 1)) : std::string("the end of the line");
}

// Why the number is no part of an entry; empty when it is one.
std::string numberFault(const std::string& digits, std::string_view name, const std::string& missing) {
  if (digits.empty()) return missing;
  if (!fits(digits)) return std::string(name) + " " + text::visible(digits) + " is above 255";
  return std::string();
}

Finding warningAt(const std::string& file, int line, std::string text) {
  return Finding{Severity::warning, file, line, std::move(text)};
}

}  // namespace

std::string addressText(const quellon::ClkAddress& a) {
  return std::to_string(a.network) + "." + std::to_string(a.node) + "." + std::to_string(a.unit);
}

std::string whyNoEntry(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && isBlank(line[pos])) ++pos;
  if (pos == line.size()) return "an empty line";
  // The media library reads a byte-order mark as text of the first line: the line is skipped.
  if (line.substr(pos, text::utf8ByteOrderMark.size()) == text::utf8ByteOrderMark) {
    return "it begins with a byte-order mark (the file was saved as UTF-8 with a mark); save it without one";
  }
  const std::string unitId = digitsAt(line, pos);
  if (auto why = numberFault(unitId, "UnitID", "it begins with " + whatIsAt(line, pos) + ", not with a UnitID");
      !why.empty()) {
    return why;
  }
  if (pos == line.size()) return "no address follows the UnitID";
  if (!isBlank(line[pos])) return "the UnitID is followed by " + whatIsAt(line, pos) + ", not by one blank or tab";
  ++pos;
  while (pos < line.size() && !isDigit(line[pos])) ++pos;  // the gap: anything but digits
  const std::string network = digitsAt(line, pos);
  if (auto why = numberFault(network, "network", "no address network.node.unit follows the UnitID"); !why.empty()) {
    return why;
  }
  if (pos == line.size() || line[pos] != '.') {
    return "the network " + text::visible(network) + " is followed by " + whatIsAt(line, pos) + ", not by '.'";
  }
  ++pos;
  const std::string node = digitsAt(line, pos);
  if (auto why = numberFault(node, "node", "no node number follows '" + text::visible(network) + ".'"); !why.empty()) return why;
  if (pos == line.size() || line[pos] != '.') {
    return "the node " + text::visible(node) + " is followed by " + whatIsAt(line, pos) + ", not by '.'";
  }
  ++pos;
  const std::string unit = digitsAt(line, pos);
  if (auto why = numberFault(unit, "unit", "no unit number follows '" + text::visible(network + "." + node) + ".'");
      !why.empty()) {
    return why;
  }
  if (pos != line.size()) {
    return text::quoted(line.substr(pos)) + " follows the unit; nothing may, not even a blank or a remark (a remark takes a "
           "line of its own, beginning with ';')";
  }
  return std::string();
}

AddrTableFile readAddrTableText(const std::string& text, const std::string& fileName) {
  AddrTableFile file;
  file.opened = true;
  int number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++number;
    const std::size_t end = text.find('\n', at);
    const bool ended = end != std::string::npos;
    std::string_view line(text.data() + at, (ended ? end : text.size()) - at);
    at = ended ? end + 1 : text.size();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == ';') continue;
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (!ended) {
      if (!blank) file.findings.push_back(warningAt(fileName, number, "no line feed ends this last line: the media library does not read it"));
      continue;
    }
    const auto entry = quellon::parseAddrTableLine(line);
    if (!entry) {
      if (!blank) file.findings.push_back(warningAt(fileName, number, "the media library skips this line: " + whyNoEntry(line)));
      continue;
    }
    if (const auto first = file.lineOf.find(entry->unitId); first != file.lineOf.end()) {
      file.findings.push_back(warningAt(fileName, number,
                                        "UnitID " + std::to_string(entry->unitId) + " has its entry in line " +
                                            std::to_string(first->second) + " already (" +
                                            addressText(file.entries.at(entry->unitId)) +
                                            "): the media library keeps that one and skips this line"));
      continue;
    }
    file.entries.emplace(entry->unitId, entry->address);
    file.lineOf.emplace(entry->unitId, number);
  }
  if (file.entries.count(0) == 0) {
    file.findings.push_back(Finding{Severity::error, fileName, 0,
                                    "no entry for UnitID 0: the media library opens the Controller Link session on "
                                    "the unit of UnitID 0's address, and StartMedia fails without it"});
  }
  return file;
}

AddrTableFile readAddrTableFile(const std::string& path, const std::string& fileName) {
  std::FILE* in = platform::openFileForReading(path);
  if (in == nullptr) {
    AddrTableFile missing;
    missing.findings.push_back(Finding{Severity::error, fileName, 0,
                                       "cannot be read at " + path + ": the media library needs it beside the host "
                                       "program, and StartMedia fails without it"});
    return missing;
  }
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  std::fclose(in);
  return readAddrTableText(text, fileName);
}

std::string mediaStartCause(const std::string& folder) {
  const std::string tableName(contract::addressTableFileName);
  const std::string cannot = "the media library could not start: ";
  const AddrTableFile table = readAddrTableFile(folder + tableName, tableName);
  if (!table.opened) return cannot + "its address table " + tableName + " is missing beside the host program";
  if (table.entries.count(0) == 0) {
    std::string why = cannot + "its address table " + tableName + " has no entry for UnitID 0, whose unit the "
                      "Controller Link session is opened on";
    const auto skipped = std::find_if(table.findings.begin(), table.findings.end(),
                                      [](const Finding& f) { return f.severity == Severity::warning; });
    if (skipped != table.findings.end()) {
      why += " (" + tableName + ":" + std::to_string(skipped->line) + ": " + skipped->text + ")";
    }
    return why;
  }
  const std::string session = cannot + "the link library could not open the Controller Link session";
  const clk::ConfigResult config = clk::loadClkConfig();
  // The link library has said why on a line of its own; a second copy of a word of the file helps no one.
  if (!config.ok) return session + ": it refuses its settings file " + config.path + " (its own line above says why)";
  if (config.config.openFailCode) {
    return session + ": " + config.path + " tells it to fail (open-fail " + std::to_string(*config.config.openFailCode) + ")";
  }
  return session + " on the unit of UnitID 0 (" + addressText(table.entries.at(0)) + ")";
}

}  // namespace host
