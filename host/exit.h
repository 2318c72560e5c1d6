#pragma once
// How a run of clkhost ends: the exit codes of a run and of each command, and
// a failure to set the run up, said in one sentence on standard error.

#include <cstdio>
#include <string>

namespace host {

inline constexpr int exitGood = 0;
inline constexpr int exitErroneous = 1;
inline constexpr int exitSetup = 2;
inline constexpr int exitOutputFailed = 3;

// "clkhost: sentence" on standard error; exitSetup.
inline int setupFailure(const std::string& sentence) {
  std::fprintf(stderr, "clkhost: %s\n", sentence.c_str());
  return exitSetup;
}

}  // namespace host
