#pragma once
// The /metrics page in Prometheus' text exposition format (version 0.0.4):
// the run's requests by outcome, round trips, the back end's counters, each
// controller's requests, state and end codes, and each tag's status.

#include <string>

#include "north/snapshot.h"

namespace north {

inline constexpr const char* prometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string renderPrometheus(const Snapshot& snapshot);

// A label value with backslash, double quote and line feed escaped, and
// always valid UTF-8: a byte that is no part of valid UTF-8 becomes the
// character of its Latin-1 meaning, as in /values.
std::string labelValue(const std::string& value);

}  // namespace north
