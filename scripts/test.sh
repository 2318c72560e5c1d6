#!/usr/bin/env bash
# Runs every test: g++ build, clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (and each fuzz target briefly on its corpus), the
# 32-bit Linux build under qemu-i386, and the Windows cross-builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --all

# Independent peers from the npm registry: a FINS client for the wire tests, and a Sparkplug B payload decoder
# for the northbound tests. Both in one install: a second install with --no-save would remove the first.
if command -v npm >/dev/null && { [[ ! -d build/npm-peer/node_modules/omron-fins ]] ||
                                  [[ ! -d build/npm-peer/node_modules/sparkplug-payload ]]; }; then
  npm install --no-save --no-audit --no-fund --prefix build/npm-peer omron-fins@0.5.0 sparkplug-payload@1.0.3 >/dev/null
fi

jobs=$(nproc)
run_suite() {  # name (a build of scripts/configure.sh)
  local name=$1 start=$SECONDS
  echo "=== $name ==="
  scripts/configure.sh "$name" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  local tested=$SECONDS
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs" --timeout 300
  echo "$name: built in $((tested - start)) s, tested in $((SECONDS - tested)) s"
}

run_suite gcc
run_suite clang-sanitize
run_suite i686
scripts/test-windows.sh
