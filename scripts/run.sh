#!/usr/bin/env bash
# Builds and stages the host folder (clkhost, finsim and the three libraries:
# the target "stage", no test or benchmark), then polls the sample items once
# against the embedded simulator. Extra arguments go to clkhost. Progress goes
# to standard error, so that standard output holds what clkhost prints alone.
# The tests and benchmarks are built by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "run.sh: $*" >&2; }

# On a terminal ninja keeps its progress on one line; elsewhere it would print a
# line a step, so only every tenth of the way is shown, and every other line
# (a compiler's error) as it comes.
build() {
  if [[ -t 2 ]]; then
    cmake --build build/gcc -j "$(nproc)" --target stage >&2
  else
    cmake --build build/gcc -j "$(nproc)" --target stage | awk -F'[][/]' '
      /^\[[0-9]+\/[0-9]+\] / {
        if (int($2 * 10 / $3) > shown) { shown = int($2 * 10 / $3); printf "run.sh: built %d of %d steps\n", $2, $3; fflush() }
        next
      }
      { print; fflush() }' >&2
  fi
}

say "checking the packages the build needs (scripts/setup.sh)"
scripts/setup.sh >&2
say "configuring build/gcc"
scripts/configure.sh gcc >/dev/null
say "building the host folder build/gcc/stage (a minute or two the first time, seconds afterwards)"
start=$SECONDS
build
# The poll runs in a working folder of its own, so that the logs it writes
# (with this machine's paths in them) stay out of the stage folder.
say "built in $((SECONDS - start)) s; polling the sample tags against the embedded simulator, its logs in build/gcc/run"
mkdir -p build/gcc/run
cp build/gcc/stage/_logger build/gcc/run/
cd build/gcc/run
status=0
../stage/clkhost ../stage/items.txt "$@" || status=$?
say "tests and benchmarks: scripts/test.sh"
exit "$status"
