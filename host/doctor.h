#pragma once
// clkhost --doctor: what the scan's facts say is wrong with each entry, and
// what to change, in words. A pure function of the facts, so that each
// sentence is tested from a table of cases.

#include <cstdint>
#include <string>
#include <vector>

#include "host/scan.h"

namespace host {

enum class Severity : std::uint8_t {
  problem,  // something to change before the values can be trusted
  note,     // worth knowing, nothing to change
};

struct Finding {
  Severity severity = Severity::problem;
  std::string text;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// The findings for one entry, in the order a person works through them.
std::vector<Finding> diagnose(const ScanEntry& entry);
bool anyProblem(const std::vector<Finding>& findings) noexcept;

// The scan line, then one indented line a finding.
std::string formatDoctor(const ScanEntry& entry, const std::vector<Finding>& findings);
// The scan's JSON object with "findings":[{"severity":...,"text":...}].
std::string formatDoctorJson(const ScanEntry& entry, const std::vector<Finding>& findings);

}  // namespace host
