#!/usr/bin/env bash
# The store's cost while the broker takes everything: clkhost polls 50 tags
# that change every 100 ms from finsim, every 100 ms, and publishes them to a
# local mosquitto, for SECONDS (default 60) with --store=off, then as long with
# the store on, ROUNDS times (default 3) in turn. Prints clkhost's CPU (every
# thread's time on the CPU, from /proc) of each run and the ratio of the means.
# Usage: scripts/store-cpu.sh [SECONDS] [ROUNDS] [STAGE]   (STAGE default build/gcc/stage)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
rounds=${2:-3}
stage=$(realpath "${3:-build/gcc/stage}")
[[ $seconds =~ ^[0-9]+$ && $rounds =~ ^[0-9]+$ ]] || { echo "usage: scripts/store-cpu.sh [SECONDS] [ROUNDS] [STAGE]" >&2; exit 2; }
[[ -x $stage/clkhost && -x $stage/finsim ]] || { echo "store-cpu: no clkhost or finsim in $stage (cmake --build build/gcc --target stage)" >&2; exit 2; }
command -v mosquitto >/dev/null || { echo "store-cpu: no mosquitto (scripts/setup.sh --all installs it)" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-store-cpu.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
cp -r "$stage/." "$dir/"
cd "$dir"
printf 'level=2\nenabled=off\n' >_logger
: >script.txt
: >items.txt
for k in $(seq 0 49); do
  echo "1.7 D$k count 1 100" >>script.txt
  echo "t$k 1 D$k" >>items.txt
done
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# One run; prints its CPU seconds.
run_once() {  # store argument
  local fins_port broker_port finsim_pid broker_pid host_pid ns
  fins_port=$(free_port)
  broker_port=$(free_port)
  ./finsim --port="$fins_port" --script=script.txt >/dev/null 2>&1 & finsim_pid=$!
  mosquitto -p "$broker_port" >/dev/null 2>&1 & broker_pid=$!
  pids=("$finsim_pid" "$broker_pid")
  sleep 0.5
  printf 'backend bridge\nnode 1.7 127.0.0.1:%s\n' "$fins_port" >clk_lib.conf
  rm -f values.store*
  ./clkhost --cycles=0 --interval=100 --mqtt=127.0.0.1:"$broker_port" --mqtt-group=plant --mqtt-node=gw1 "$1" \
    >/dev/null 2>run.err & host_pid=$!
  pids+=("$host_pid")
  sleep "$seconds"
  ns=$(cat /proc/"$host_pid"/task/*/schedstat | awk '{s += $1} END {print s}')
  kill -TERM "$host_pid"; wait "$host_pid" || true
  kill "$finsim_pid" "$broker_pid"; wait "$finsim_pid" "$broker_pid" 2>/dev/null || true
  pids=()
  awk -v ns="$ns" 'BEGIN {printf "%.4f\n", ns / 1e9}'
}

off=() on=()
for ((r = 1; r <= rounds; ++r)); do
  off+=("$(run_once --store=off)")
  on+=("$(run_once --store="$dir/values.store")")
  echo "round $r: --store=off ${off[-1]} s, store on ${on[-1]} s of CPU in $seconds s"
done
printf '%s\n' "${off[@]}" | awk '{s += $1} END {printf "mean --store=off %.4f s\n", s / NR}'
printf '%s\n' "${on[@]}" | awk '{s += $1} END {printf "mean store on    %.4f s\n", s / NR}'
paste <(printf '%s\n' "${on[@]}") <(printf '%s\n' "${off[@]}") |
  awk '{on += $1; off += $2} END {printf "store on / off: %.2f\n", on / off}'
