# Whether the tests and the benchmarks are built for this target.
#   ON    built; a missing framework for the target is a configure error
#   OFF   not built
#   AUTO  built when the framework for the target is at hand; otherwise one
#         message says what is left out (a Windows cross-build usually has neither)
# A cross-build for Linux that has no GoogleTest of its own builds it from
# Debian's sources (package googletest).
set(TARVIK_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
  "GoogleTest sources, built for a Linux cross target that has no GoogleTest of its own")

set(TARVIK_TESTS OFF)
set(TARVIK_BENCH OFF)
set(TARVIK_GTEST_FROM_SOURCE OFF)
set(tarvik_left_out "")

if(TARVIK_BUILD_TESTS)
  find_package(GTest QUIET)
  if(GTest_FOUND)
    set(TARVIK_TESTS ON)
  elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
         AND EXISTS "${TARVIK_GTEST_SOURCE_DIR}/CMakeLists.txt")
    set(TARVIK_TESTS ON)
    set(TARVIK_GTEST_FROM_SOURCE ON)
  elseif(TARVIK_BUILD_TESTS MATCHES "^[Aa][Uu][Tt][Oo]$")
    list(APPEND tarvik_left_out "the tests (no GoogleTest for this target, TARVIK_BUILD_TESTS=ON makes that an error)")
  else()
    message(FATAL_ERROR "TARVIK_BUILD_TESTS=${TARVIK_BUILD_TESTS}, but no GoogleTest for this target was found. "
      "Install it (Debian: libgtest-dev; for a Linux cross target: googletest, the sources) or configure with "
      "-DTARVIK_BUILD_TESTS=OFF.")
  endif()
endif()

if(TARVIK_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(TARVIK_BENCH ON)
  elseif(TARVIK_BUILD_BENCH MATCHES "^[Aa][Uu][Tt][Oo]$")
    list(APPEND tarvik_left_out
      "the benchmarks (no Google Benchmark for this target, TARVIK_BUILD_BENCH=ON makes that an error)")
  else()
    message(FATAL_ERROR "TARVIK_BUILD_BENCH=${TARVIK_BUILD_BENCH}, but no Google Benchmark for this target was "
      "found. Install it (Debian: libbenchmark-dev) or configure with -DTARVIK_BUILD_BENCH=OFF.")
  endif()
endif()

if(tarvik_left_out)
  list(JOIN tarvik_left_out " and " tarvik_left_out)
  message(NOTICE "tarvik: not building ${tarvik_left_out}.")
endif()
