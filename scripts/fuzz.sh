#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 300) on its seed corpus and
# the inputs earlier runs found, in the clang sanitizer build. New inputs are
# kept in build/fuzz-corpus/<target>; a crash or property violation leaves its
# input in build/fuzz-artifacts/<target>/ and makes the script fail.
# With --merge, the inputs that add coverage are folded into the checked-in
# seed corpus fuzz/corpus/<target> afterwards.
# Usage: scripts/fuzz.sh [SECONDS] [--merge] [TARGET...]   (TARGET: driver_reply, addr_table ...; default all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
merge=0
targets=()
for a in "$@"; do
  case $a in
    --merge) merge=1 ;;
    '' | -*) echo "usage: scripts/fuzz.sh [SECONDS] [--merge] [TARGET...]" >&2; exit 2 ;;
    *[!0-9]*)
      [[ -d fuzz/corpus/$a ]] || { echo "fuzz.sh: no target $a (see fuzz/corpus)" >&2; exit 2; }
      targets+=("$a") ;;
    *) seconds=$a ;;
  esac
done
if ((${#targets[@]} == 0)); then
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

scripts/setup.sh
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed" || scripts/setup.sh --all

build=build/clang-sanitize
scripts/configure.sh clang-sanitize >/dev/null  # the folder scripts/test.sh uses, configured alike
cmake --build "$build" -j "$(nproc)" --target fuzz_targets

failed=0
summary=()
for name in "${targets[@]}"; do
  seeds="fuzz/corpus/$name"
  fuzzer="$build/fuzz/fuzz_$name"
  corpus="build/fuzz-corpus/$name"
  artifacts="build/fuzz-artifacts/$name"
  log="build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "=== fuzz_$name for $seconds s ==="
  status=ok
  "$fuzzer" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1 || status="FAILED, see $log and $artifacts/"
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log")
  [[ $status == ok ]] || failed=1
  summary+=("fuzz_$name: ${runs:-no summary}, corpus $(find "$corpus" -type f | wc -l) new + $(find "$seeds" -type f | wc -l) seeds: $status")
  if ((merge)) && [[ $status == ok ]]; then
    "$fuzzer" -merge=1 "$seeds" "$corpus" >>"$log" 2>&1
  fi
done

echo "=== summary ==="
printf '%s\n' "${summary[@]}"
exit $failed
