#pragma once
// How a fuzz target reports a property of its decoder that does not hold: the
// property's words on standard error, then an abort, which libFuzzer keeps as
// a crashing input.

#include <cstdio>
#include <cstdlib>

namespace fuzzing {

inline void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property violated: %s\n", property);
  std::abort();
}

}  // namespace fuzzing
