# The soak of the 32-bit bridge (sourced by scripts/test-windows.sh; helpers
# from tests/windows/lib.sh): clkhost.exe polls finsim.exe over FINS/UDP, ten
# requests a cycle (tests/windows/soak_items.txt), while process_probe.exe reads
# clkhost.exe's handle count and memory as Windows counts them, at a tenth, the
# middle and nine tenths of the run. Flat means: from a tenth to nine tenths,
# handles and private memory grown by at most their allowances (a leak of one
# handle a request gives 80000 more, of 16 bytes a request 1.2 MB).

soak_per_cycle=10
soak_handle_allowance=${TARVIK_SOAK_HANDLE_ALLOWANCE:-2}  # a transient handle comes and goes
soak_memory_allowance_kb=${TARVIK_SOAK_MEMORY_ALLOWANCE_KB:-1024}

# Prints "handles working_set_kb pagefile_kb" of the running clkhost.exe.
probe_host() {
  (cd "$work/host" && timeout 60 wine ./process_probe.exe clkhost.exe 2>&1) |
    sed -n 's/^handles=\([0-9]*\) working_set_kb=\([0-9]*\) pagefile_kb=\([0-9]*\).*/\1 \2 \3/p'
}

grown_at_most() {  # first, last, allowance: both measured, and last exceeds first by at most the allowance
  [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] && (($2 - $1 <= $3))
}

check_soak() {  # arch requests
  local arch=$1 requests=$2 host=$work/host gcc=i686-w64-mingw32-gcc
  [[ $arch == win64 ]] && gcc=x86_64-w64-mingw32-gcc
  local cycles=$((requests / soak_per_cycle))
  local tenth=$((cycles / 10)) middle=$((cycles / 2)) nine_tenths=$((cycles * 9 / 10))
  fresh_host "build/$arch/stage"
  check "$arch: the process probe builds with $gcc" \
    "$gcc" -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -o "$host/process_probe.exe" tests/windows/process_probe.c -lpsapi
  cp tests/windows/soak_items.txt "$host/"
  printf 'level=2\r\nenabled=on\r\n' >"$host/_logger"   # failures only
  check "$arch: finsim.exe listens for the soak" start_finsim --max-requests "$requests" --duration 900
  [[ -n $finsim_port ]] || return 0
  bridge_conf udp

  echo "      soak: $cycles cycles of $soak_per_cycle requests, clkhost.exe to finsim.exe over FINS/UDP on port $finsim_port"
  local start=$SECONDS word n figures handles working private
  declare -A probed=()
  while read -r word n _; do
    case $n in
      "$tenth" | "$middle" | "$nine_tenths")
        figures=$(probe_host) || true
        probed[$n]=$figures
        read -r handles working private <<<"${figures:-? ? ?}"
        printf '      after cycle %6d (%7d requests, %3d s): %s handles, working set %s kB, private %s kB\n' \
          "$n" $((n * soak_per_cycle)) $((SECONDS - start)) "$handles" "$working" "$private" ;;
    esac
  done < <(cd "$host" && { timeout 1200 wine ./clkhost.exe soak_items.txt --cycles "$cycles" --interval 0 \
             --write-every-cycle 2>soak_err.txt; echo $? >soak.rc; } | tee soak_out.txt | grep --line-buffered '^cycle ')
  local elapsed=$((SECONDS - start))
  stop_finsim 100
  echo "      soak: $((cycles * soak_per_cycle)) requests in $elapsed s"

  check "$arch soak: clkhost.exe ends with every value good (exit 0)" expect_eq "$(cat "$host/soak.rc")" 0
  check "$arch soak: the summary counts $requests requests, all good" \
    grep -q "summary: $cycles cycle(s), $requests request(s): $requests good, 0 erroneous" "$host/soak_out.txt"
  check "$arch soak: finsim.exe served exactly $requests requests" \
    grep -q "^finsim served $requests request" "$work/finsim.txt"
  check "$arch soak: no error line in either log" \
    bash -c "! grep -m3 '^error:' '$host/tarvik_clk.log' '$host/quellon.log'"
  local first last first_private last_private
  read -r first _ first_private <<<"${probed[$tenth]:-}"
  read -r last _ last_private <<<"${probed[$nine_tenths]:-}"
  check "$arch soak: clkhost.exe's handle count is flat (a tenth: ${first:-?}, nine tenths: ${last:-?})" \
    grown_at_most "$first" "$last" "$soak_handle_allowance"
  check "$arch soak: clkhost.exe's private memory is flat (a tenth: ${first_private:-?} kB, nine tenths: ${last_private:-?} kB, allowed growth $soak_memory_allowance_kb kB)" \
    grown_at_most "$first_private" "$last_private" "$soak_memory_allowance_kb"
}
