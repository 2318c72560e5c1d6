#pragma once
// clkhost --doctor: what the scan's facts say is wrong with each entry, and
// what to change, in words. A pure function of the facts, so that each
// sentence is tested from a table of cases.

#include <cstdint>
#include <string>
#include <vector>

#include "commission/scan.h"

namespace commission {

enum class DoctorSeverity : std::uint8_t {
  problem,  // something to change before the values can be trusted
  note,     // worth knowing, nothing to change
};

// Advice that holds alike for every entry that showed the same thing, told
// once a run after the entries; a finding names the ones it needs. Bits.
enum DoctorChecklist : std::uint8_t {
  silentChecklist = 1,     // an entry that did not answer at all
  udpAnswerChecklist = 2,  // where a controller sends its FINS/UDP answer
};

struct DoctorFinding {
  DoctorSeverity severity = DoctorSeverity::problem;
  std::string text;
  std::uint8_t checklists = 0;  // DoctorChecklist bits
  friend bool operator==(const DoctorFinding&, const DoctorFinding&) = default;
};

// What a memory read refused with endCode tells of the controller, and what
// to change; empty when the end code says no more than its own text. For
// 11 01 of a CV-mode area code: a CS/CJ-mode controller, which answers the
// driver's D row alone. Shared by the doctor and --check.
std::string refusalAdvice(std::uint16_t endCode, std::uint8_t areaCode);

// The findings for one entry, in the order a person works through them.
std::vector<DoctorFinding> diagnose(const ScanEntry& entry);
bool anyProblem(const std::vector<DoctorFinding>& findings) noexcept;

// The scan line, then one indented line a finding.
std::string formatDoctor(const ScanEntry& entry, const std::vector<DoctorFinding>& findings);
// The scan's JSON object with "findings":[{"severity":...,"text":...}].
std::string formatDoctorJson(const ScanEntry& entry, const std::vector<DoctorFinding>& findings);

// Every entry with its findings, then each checklist a finding named, once:
// as lines, or as JSON objects with {"checklists":[{"for":...,"text":...}]}
// last. allWell: no entry has a problem.
std::string formatDoctorRun(const std::vector<ScanEntry>& entries, bool json, bool& allWell);

}  // namespace commission
