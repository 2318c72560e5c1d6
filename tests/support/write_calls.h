#pragma once
// The kernel's count of this process's write calls, for tests that show a
// piece of output leaves in one call.

#include <fstream>
#include <string>

namespace testsupport {

// Write calls this process has made so far; -1 where the kernel does not say.
inline long writeCallsSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
}

// The sanitizer runtimes make write calls of their own, so the count is ours
// alone only in a build without them (the test target defines TARVIK_SANITIZED).
#if defined(TARVIK_SANITIZED)
inline constexpr bool writeCountIsOurs = false;
#else
inline constexpr bool writeCountIsOurs = true;
#endif

}  // namespace testsupport
