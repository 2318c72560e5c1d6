#pragma once
// How clkhost shows a cycle: a table, JSON lines or CSV rows, the block plan
// and the requests. An erroneous value is shown as an error with its reason,
// never as a number.

#include <cstdint>
#include <string>
#include <vector>

#include "host/items_file.h"
#include "host/poller.h"

namespace host {

// The line above the table: which back end serves the values.
std::string formatBackendLine(const std::string& backend);
// "cycle 3 at 2026-01-02T03:04:05.678Z, 1.234 ms"
std::string formatCycleLine(const CycleReport& report);
std::string formatTable(const std::vector<Tag>& tags, const CycleReport& report);
// One JSON object a tag, each with the cycle number and its time in milliseconds.
std::string formatJson(const std::vector<Tag>& tags, const CycleReport& report, const std::string& backend);
std::string formatCsvHeader(const std::vector<Tag>& tags);
std::string formatCsvRow(const std::vector<Tag>& tags, const CycleReport& report);
// Which words share one request, and the tags they serve.
std::string formatPlan(const std::vector<Tag>& tags, const CycleReport& report);
// Every request of the cycle with its outcome and round trip.
std::string formatRequests(const CycleReport& report);

// The fields that say why a value is flagged, for a program to act on:
// ,"error":...,"reason":... and what is known (end code, link error, where).
std::string jsonFailure(const Failure& failure);

// 2026-01-02T03:04:05.678Z
std::string utcTimeText(std::int64_t millisecondsSince1970);

}  // namespace host
