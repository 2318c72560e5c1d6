#!/usr/bin/env bash
# Soak: clkhost polls through the FINS/UDP bridge of the stand-in link library to
# finsim for REQUESTS requests (default 1000000), all built with AddressSanitizer
# and its leak check (build/clang-sanitize). Prints the resident memory of
# clkhost and of finsim after the first cycle, at a tenth, at the middle and at
# the end; fails when memory grows from the tenth to the end by more than the
# allowance, when either program leaks or reports an error, or when any value or
# request goes astray.
# Usage: scripts/soak.sh [REQUESTS]
set -euo pipefail
cd "$(dirname "$0")/.."

requests=${1:-1000000}
[[ $requests =~ ^[0-9]+$ ]] || { echo "usage: scripts/soak.sh [REQUESTS]" >&2; exit 2; }
per_cycle=10                          # requests of one cycle of the items below
cycles=$(( (requests + per_cycle - 1) / per_cycle ))
(( cycles >= 10 )) || cycles=10
growth_allowance_kb=${SOAK_GROWTH_ALLOWANCE_KB:-4096}

scripts/setup.sh
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed" || scripts/setup.sh --all
build=build/clang-sanitize
scripts/configure.sh clang-sanitize >/dev/null  # the folder scripts/test.sh uses, configured alike
cmake --build "$build" -j "$(nproc)" --target clkhost finsim tarvik quellon clk_lib

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-soak.XXXXXX")
finsim_pid=
cleanup() {
  [[ -n $finsim_pid ]] && kill "$finsim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for f in clkhost finsim libtarvik.so media1.dll libclk_lib.so; do cp "$build/stage/$f" "$dir/"; done
cd "$dir"
printf '0\t0.1.0\n1\t1.7.0\n' >omron_clk_addr_tab
printf 'level=2\nenabled=on\n' >_logger   # logging on, failures only
cat >items.txt <<'ITEMS'
# 8 read blocks and 2 writes a cycle
w0  0 dm  500 1234
w1  1 dm  600 4321
r0  0 dm  500
r1  0 dm  501
r2  0 dm  502
r3  0 cio 10
r4  0 hr  5
r5  0 tim-flag 3
r6  1 dm  600
r7  1 dm  2000
r8  1 ar  7
r9  1 em0 100
ITEMS

# The leak check on; a small quarantine of freed memory, since the default one
# keeps up to 256 MB of it, which would read as growth.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=1}
./finsim --port 0 >finsim.out 2>finsim.err &
finsim_pid=$!
for _ in $(seq 100); do grep -q listening finsim.out 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^finsim listening on .*:\([0-9]*\)$/\1/p' finsim.out)
[[ -n $port ]] || { echo "soak: finsim did not start" >&2; cat finsim.err >&2; exit 1; }
printf 'backend bridge\nlocal 0.9\ngateway 127.0.0.1:%s\n' "$port" >clk_lib.conf

rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2>/dev/null || true; }

echo "soak: $cycles cycles of $per_cycle requests through the bridge to finsim on port $port"
mkfifo cycles.fifo
start=$(date +%s)
./clkhost items.txt --cycles "$cycles" --interval 0 --write-every-cycle >cycles.fifo 2>clkhost.err &
host_pid=$!
tenth=$(( cycles / 10 )); middle=$(( cycles / 2 ))
declare -A host_rss sim_rss
while read -r word n _; do
  [[ $word == cycle ]] || continue
  case $n in
    1 | "$tenth" | "$middle" | "$cycles")
      host_rss[$n]=$(rss_kb "$host_pid"); sim_rss[$n]=$(rss_kb "$finsim_pid")
      printf '  after cycle %7d (%8d requests, %4d s): clkhost %6s kB, finsim %6s kB\n' "$n" $(( n * per_cycle )) \
        $(( $(date +%s) - start )) "${host_rss[$n]}" "${sim_rss[$n]}" ;;
  esac
done < <(grep --line-buffered '^cycle ' cycles.fifo)
host_status=0
wait "$host_pid" || host_status=$?
elapsed=$(( $(date +%s) - start ))
kill -TERM "$finsim_pid"
sim_status=0
wait "$finsim_pid" || sim_status=$?
finsim_pid=

served=$(sed -n 's/^finsim served \([0-9]*\) request.*/\1/p' finsim.out)
echo "soak: $(( cycles * per_cycle )) requests in $elapsed s; finsim served ${served:-?}; clkhost exit $host_status, finsim exit $sim_status"
failed=0
fail() { echo "soak: FAILED: $*" >&2; failed=1; }
[[ $host_status -eq 0 ]] || fail "clkhost exited with $host_status (an erroneous value, or a sanitizer report below)"
[[ $sim_status -eq 0 ]] || fail "finsim exited with $sim_status"
[[ $served == $(( cycles * per_cycle )) ]] || fail "finsim served ${served:-?} requests, not $(( cycles * per_cycle ))"
for f in clkhost.err finsim.err; do
  if grep -q "ERROR: \|runtime error" "$f"; then fail "$f:"; head -40 "$f" >&2; fi
done
for f in tarvik_clk.log quellon.log; do
  if grep -q "^error:" "$f"; then fail "$f holds errors:"; grep -m5 "^error:" "$f" >&2; fi
done
for who in host sim; do
  declare -n rss=${who}_rss
  if [[ -z ${rss[$tenth]:-} || -z ${rss[$cycles]:-} ]]; then
    fail "no memory figures for $who"
  elif (( rss[$cycles] - rss[$tenth] > growth_allowance_kb )); then
    fail "$who grew by $(( rss[$cycles] - rss[$tenth] )) kB from a tenth to the end"
  fi
done
(( failed == 0 )) && echo "soak: memory flat, no leak, no error"
exit $failed
