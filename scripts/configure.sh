#!/usr/bin/env bash
# Configures one build folder the one way every script does (run.sh and test.sh
# alike), so that a second configure never hands CMake another compiler: CMake
# then throws the whole cache away, and the build type with it.
# Usage: scripts/configure.sh gcc|clang-sanitize|i686|win32|win64 [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

name=${1:?usage: scripts/configure.sh gcc|clang-sanitize|i686|win32|win64 [cmake arguments...]}
shift
dir=build/$name
args=(-S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_WERROR=ON)
compilers=()
case $name in
  gcc)
    compilers=(gcc g++)
    args+=(-DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=ON) ;;
  clang-sanitize)
    compilers=(clang clang++)
    args+=(-DTARVIK_SANITIZE=ON -DTARVIK_FUZZ=ON -DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=OFF) ;;
  i686)  # 32-bit Linux under qemu-i386; no Google Benchmark for i686, so no benchmarks
    args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux.cmake -DTARVIK_BUILD_TESTS=ON -DTARVIK_BUILD_BENCH=AUTO) ;;
  win32|win64)  # mingw-w64 cross-builds, checked under Wine by scripts/test-windows.sh; no GoogleTest there
    args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw${name#win}.cmake -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_BENCH=OFF) ;;
  *)
    echo "configure.sh: unknown build '$name'" >&2
    exit 2 ;;
esac

same_program() { [[ $(readlink -f "$(command -v "$1")") == $(readlink -f "$(command -v "$2")") ]]; }

# The compilers go in through CC and CXX, which CMake reads only for a new
# cache; a folder configured with other compilers starts afresh.
if ((${#compilers[@]})); then
  for entry in "CMAKE_C_COMPILER ${compilers[0]}" "CMAKE_CXX_COMPILER ${compilers[1]}"; do
    read -r variable wanted <<<"$entry"
    cached=$(sed -n "s/^$variable:[A-Z]*=//p" "$dir/CMakeCache.txt" 2>/dev/null || true)
    if [[ -n $cached ]] && ! same_program "$cached" "$wanted"; then
      echo "configure.sh: $dir was configured with $cached; starting it afresh with $wanted" >&2
      rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
  done
  export CC=${compilers[0]} CXX=${compilers[1]}
fi
cmake "${args[@]}" "$@"
