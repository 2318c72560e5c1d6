#!/usr/bin/env bash
# Builds and stages the host folder, then polls the sample items once against
# the embedded simulator. Extra arguments go to clkhost. Progress goes to
# standard error, so that standard output holds what clkhost prints alone.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "run.sh: $*" >&2; }

# On a terminal ninja keeps its progress on one line; elsewhere it would print a
# line a step, so only every tenth of the way is shown, and every other line
# (a compiler's error) as it comes.
build() {
  if [[ -t 2 ]]; then
    cmake --build build/gcc -j "$(nproc)" >&2
  else
    cmake --build build/gcc -j "$(nproc)" | awk -F'[][/]' '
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
say "building build/gcc (a few minutes the first time, seconds afterwards)"
start=$SECONDS
build
say "built in $((SECONDS - start)) s; polling the sample tags from build/gcc/stage against the embedded simulator"
cd build/gcc/stage
if [[ -x ./clkhost ]]; then
  exec ./clkhost items.txt "$@"
fi
echo "staged in build/gcc/stage:"; ls
