# The checks of one Windows build under Wine (sourced by scripts/test-windows.sh;
# helpers from tests/windows/lib.sh). Each function takes the build's name
# (win32 or win64) and works in a fresh copy of its stage folder at $work/host.

readonly sample_row='^setpoint +0 +D100 +u16 +[0-9]+[^0-9]*$'  # the sample only reads: DM 100 as a number
readonly bridge_row='^setpoint +0 +dm 100 +u16 +1500[^0-9]*$'  # the value written to DM 100, read back

check_polling() {  # arch
  local arch=$1
  fresh_host "build/$arch/stage"
  check "$arch: clkhost.exe polls the sample tags through tarvik.dll, media1.dll and clk_lib.dll" \
    expect_eq "$(run_host)" 0
  check "$arch: the table shows the sample's tag read" grep -Eq "$sample_row" "$work/host/out.txt"
  check "$arch: the sample only reads: Set_yyy built no write" lacks 'p\[0\]\.V=' "$work/host/tarvik_clk.log"
  local log
  for log in tarvik_clk.log quellon.log; do
    check "$arch: $log begins with created: (DllMain attach) and ends with closed: (detach)" \
      log_framed "$work/host/$log"
    check "$arch: every line of $log ends in CR LF" has_crlf_lines "$work/host/$log"
  done
  check "$arch: the driver logs each call of the host's order" \
    holds_all "$work/host/tarvik_clk.log" '^info:    Open_yyy: ' '^info:    zCompare_yyy: ' '^info:    Set_yyy: ' \
      '^info:    Check_yyy: ' '^info:    Get_yyy: ' '^info:    Close_yyy: '
}

# GetModuleFileNameA: started from another folder, the driver looks for the
# media library, and the media library for its address table, beside the
# executable; the logs go to the current folder.
check_module_path() {  # arch
  local arch=$1 elsewhere=$work/elsewhere
  fresh_host "build/$arch/stage"
  rm -rf "$elsewhere" && mkdir -p "$elsewhere"
  cp "$work/host/_logger" "$work/host/items.txt" "$elsewhere/"
  printf '5\t0.5.0\r\n' >"$elsewhere/omron_clk_addr_tab"   # no UnitID 0: StartMedia would fail on this one
  check "$arch: clkhost.exe started from another folder polls" expect_eq "$(run_host -C "$elsewhere")" 0
  check "$arch: GetModuleFileNameA gives the executable's path, not the current folder" \
    grep -q 'Open_yyy: current module: .*\\host\\clkhost\.exe' "$elsewhere/tarvik_clk.log"
  check "$arch: the media library is found beside the executable" \
    grep -q 'found GUID in file: media1\.dll' "$elsewhere/tarvik_clk.log"
  check "$arch: the address table is read beside the executable" grep -q 'StartMedia: 1 1\.7\.0' "$elsewhere/quellon.log"
}

# The scan as the driver makes it, over the names the directory search yields
# in its own order: the expected log lines, up to the entry chosen.
expected_scan() {  # folder; prints the driver's lines and last the media number
  local name chosen=-1
  while read -r name; do
    echo "found file: $name"
    [[ ${name:5:1} == [0-9] ]] || continue
    if grep -q 16428EE8_9A10_4363_82D5_153286869221 "$1/$name"; then
      echo "found GUID in file: $name"; chosen=${name:5:1}; break
    fi
    echo "GUID not found in file: $name"
  done < <(cd "$1" && wine cmd /c dir /b 'media?.dll' 2>/dev/null | tr -d '\r')
  echo "media=$chosen"
}

check_media_search() {  # arch
  local arch=$1 host=$work/host
  fresh_host "build/$arch/stage"
  mv "$host/media1.dll" "$host/MEDIA2.DLL"         # the mask matches regardless of case
  cp "$host/MEDIA2.DLL" "$host/media7.dll"         # a second media library: the first one yielded wins
  cp "$host/MEDIA2.DLL" "$host/mediaX.dll"         # no digit in the sixth place: skipped
  cp "$host/clk_lib.dll" "$host/media0.dll"        # a digit, but no media identifier
  cp "$host/MEDIA2.DLL" "$host/media12.dll"        # does not match the mask
  local expected got
  expected=$(expected_scan "$host")
  check "$arch: clkhost.exe polls with the media library the search yields first" expect_eq "$(run_host)" 0
  got=$(sed -n 's/^[a-z]*: *Open_yyy: \(found file: .*\|found GUID in file: .*\|GUID not found in file: .*\|media=.*\)\r$/\1/p' \
    "$host/tarvik_clk.log")
  check "$arch: FindFirstFileA/FindNextFileA by media?.dll: entries in the search's order, the first with the identifier chosen" \
    expect_eq "$got" "$expected"
  check "$arch: a media?.dll without a digit in the sixth place is not opened" \
    lacks 'opening file: mediaX.dll' "$host/tarvik_clk.log"
  check "$arch: media12.dll does not match media?.dll" lacks 'media12' "$host/tarvik_clk.log"

  fresh_host "build/$arch/stage"
  rm "$host/media1.dll"
  check "$arch: no media library: exit 2" expect_eq "$(run_host)" 2
  check "$arch: no media library: the sentence names the driver log" grep -q "see tarvik_clk.log" "$host/err.txt"
}

# Configuration files written by a Windows editor: CR LF line ends in all four.
check_crlf_files() {  # arch
  local arch=$1 host=$work/host
  fresh_host "build/$arch/stage"
  printf 'level=0\r\nenabled=on\r\n' >"$host/_logger"
  printf '; UnitID  network.node.unit\r\n0\t0.1.0\r\n1\t1.7.0\r\n' >"$host/omron_clk_addr_tab"
  printf 'backend sim\r\narea 0x82 1000\r\n' >"$host/clk_lib.conf"
  printf 'in_range  0  dm  999  77\r\nbeyond    0  dm  1500\r\nother     1  hr  5  4\r\n' >"$host/items.txt"
  check "$arch: CR LF _logger, omron_clk_addr_tab, clk_lib.conf and items.txt are read (exit 1: one tag beyond the narrowed DM)" \
    expect_eq "$(run_host)" 1
  check "$arch: CR LF _logger: level=0 traces every call" grep -q '^info:    Open_yyy: ' "$host/tarvik_clk.log"
  check "$arch: CR LF omron_clk_addr_tab: both entries listed" \
    holds_all "$host/quellon.log" 'StartMedia: 0 0.1.0' 'StartMedia: 1 1.7.0'
  check "$arch: CR LF items.txt and clk_lib.conf: the tags are written and read, DM narrowed to 1000 words" \
    holds_all "$host/out.txt" '^in_range .*written 77' '^other .*written 4' '^beyond .*error: erroneous reply: end code 11 03'
}

# The bridge over Winsock: clkhost.exe to finsim.exe over FINS/UDP and FINS/TCP;
# an end code from finsim reaches the person's output.
check_bridge() {  # arch
  local arch=$1 host=$work/host transport
  fresh_host "build/$arch/stage"
  check "$arch: finsim.exe listens on a free loopback port" start_finsim --duration 120 --area D=1000
  [[ -n $finsim_port ]] || return 0
  printf 'setpoint_w 0 dm 100 1500\nsetpoint 0 dm 100\nbeyond 0 dm 1500\n' >"$host/bridge_items.txt"
  for transport in udp tcp; do
    bridge_conf "$transport"
    check "$arch: clkhost.exe polls finsim.exe over FINS/$transport (exit 1: one tag beyond finsim's DM)" \
      expect_eq "$(run_host bridge_items.txt)" 1
    check "$arch: the backend line names the $transport bridge" grep -qi "backend: FINS/$transport bridge" "$host/out.txt"
    check "$arch: the value written over $transport reads back" grep -Eq "$bridge_row" "$host/out.txt"
    check "$arch: finsim's end code 11 03 reaches the output over $transport, no value shown" \
      grep -q 'beyond .*error: erroneous reply: end code 11 03 address range error' "$host/out.txt"
  done
  stop_finsim
  check_fixed_port "$arch"
}

# A unit that answers to a fixed port of this PC: finsim.exe sends its answers
# to that port, where only a bridge whose socket binds it under Winsock (local-port) gets them.
check_fixed_port() {  # arch
  local arch=$1 host=$work/host fixed
  fixed=$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", 0)); print(s.getsockname()[1])')
  check "$arch: finsim.exe answers to UDP port $fixed" start_finsim --duration 120 --area D=1000 "--fault=other-port=$fixed"
  [[ -n $finsim_port ]] || return 0
  printf 'backend bridge\r\nlocal 0.9\r\nlocal-port %s\r\ngateway udp 127.0.0.1:%s\r\n' "$fixed" "$finsim_port" \
    >"$host/clk_lib.conf"
  check "$arch: clkhost.exe polls finsim.exe from UDP port $fixed (exit 1: one tag beyond finsim's DM)" \
    expect_eq "$(run_host bridge_items.txt)" 1
  check "$arch: the backend line names the fixed port" grep -q "backend: FINS/UDP bridge to .* from UDP port $fixed (" "$host/out.txt"
  check "$arch: the value written from the fixed port reads back" grep -Eq "$bridge_row" "$host/out.txt"
  stop_finsim
}

# A late answer is never shown good: the controller at 1.7.0 answers 1500 ms
# after each request, past the receive's 1000 ms, so each of its answers comes
# while the host waits for the next request's.
check_late_answers() {  # arch
  local arch=$1 host=$work/host
  fresh_host "build/$arch/stage"
  printf 'backend sim\r\nfault 1.7.0 delay 1500\r\n' >"$host/clk_lib.conf"
  printf 'prompt 0 hr 5\nlate 1 dm 100\n' >"$host/late_items.txt"
  check "$arch: a controller answering late: exit 1" expect_eq "$(run_host late_items.txt --cycles 3 --interval 0)" 1
  check "$arch: the late controller's value is an error in every cycle, never a number" \
    expect_eq "$(grep -Ec '^[* ] late .*error: timeout: no reply from ' "$host/out.txt")" 3
  check "$arch: the prompt controller's value is good in every cycle" \
    expect_eq "$(grep -Ec '^[* ] prompt +0 +hr 5 +u16 +[0-9]+[^0-9a-z]*$' "$host/out.txt")" 3
  check "$arch: the late answers were dropped, not taken for later requests" \
    grep -Eq 'back end: .* [1-9][0-9]* late answers dropped' "$host/out.txt"
}

# Both logs framed, and the media log reached the given export.
both_logs_framed_through() {  # folder, export
  log_framed "$1/tarvik_clk.log" && log_framed "$1/quellon.log" && grep -q "^info:    $2: " "$1/quellon.log"
}

foreign_host_passed() {  # folder: exit 0 and its count line says no check failed
  [[ $(cat "$1/foreign.rc") == 0 ]] && grep -q 'foreign host: [1-9][0-9]* passed, 0 failed' "$1/foreign.txt"
}

# The C host that is not ours, built for this architecture with mingw-w64's C compiler.
check_foreign_host() {  # arch
  local arch=$1 host=$work/host gcc=i686-w64-mingw32-gcc
  [[ $arch == win64 ]] && gcc=x86_64-w64-mingw32-gcc
  fresh_host "build/$arch/stage"
  check "$arch: the foreign C host builds with $gcc" \
    "$gcc" -std=c11 -O2 -Wall -Wextra -Wpedantic -Werror -o "$host/foreign_host.exe" tests/windows/foreign_host.c
  check "$arch: the foreign C host imports no C++ runtime and no project library" \
    imports_exactly "${gcc%gcc}objdump" "$host/foreign_host.exe" 'kernel32.dll msvcrt.dll'

  (cd "$host" && timeout 120 wine ./foreign_host.exe >foreign.txt 2>&1; echo $? >foreign.rc)
  sed 's/^/      /' "$host/foreign.txt" | tr -d '\r' | grep -v '^      ok:' || true
  check "$arch: the foreign C host's calls all give what the documentation says" \
    foreign_host_passed "$host"
  check "$arch: the foreign host's calls are logged, from created: to closed:" \
    both_logs_framed_through "$host" StopMedia
}

# The HTTP side over Winsock: clkhost.exe polling until ended serves /metrics,
# /values and the live page; trickling clients, more than it serves at once, do
# not hold up a scrape.
readonly http_slow_clients=40            # beyond the 32 served at once
readonly http_scrape_ceiling_s=3         # below the 5 s a trickling request may take

readonly http_python=/usr/bin/python3   # Debian's, which has python3-prometheus-client
http_ok() { "$http_python" tests/windows/http_client.py "$@"; }  # command port...

# Waits for the serving line on err.txt; prints the port it names.
http_serving_port() {  # pid
  local port
  for _ in $(seq 1 300); do
    port=$(sed -n 's|^clkhost: http: serving http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/host/err.txt" 2>/dev/null | tr -d '\r')
    [[ -n $port ]] && { echo "$port"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

check_http() {  # arch
  local arch=$1 host=$work/host port pid holder
  # The shipped 32-bit build only. win64's clkhost.exe, started through wine64
  # (a signal to wine's own process never reaches a 64-bit program), once stopped
  # answering after its first request and once missed a Ctrl-C, causes not found;
  # a check failing by chance would hold up every landing.
  if [[ $arch != win32 ]]; then
    echo "      ($arch: the HTTP checks run on the 32-bit build only)"
    return 0
  fi
  fresh_host "build/$arch/stage"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  (cd "$host" && exec wine ./clkhost.exe --cycles=0 --http="$port" >out.txt 2>err.txt) &
  pid=$!
  check "$arch: clkhost.exe --cycles=0 --http=$port serves on 127.0.0.1:$port" \
    expect_eq "$(http_serving_port "$pid")" "$port"
  check "$arch: /metrics is Prometheus text with the cycles and the tags" http_ok metrics "$port"
  check "$arch: /values is JSON with every tag of the items file" http_ok values "$port" "$host/items.txt"
  check "$arch: / is the live page, with its script and style" http_ok page "$port"

  "$http_python" tests/windows/http_client.py hold "$port" "$http_slow_clients" >"$work/holder.txt" 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do grep -q holding "$work/holder.txt" && break; sleep 0.1; done
  check "$arch: $http_slow_clients clients trickle their requests" grep -q holding "$work/holder.txt"
  check "$arch: beside them, /metrics answers within $http_scrape_ceiling_s s" http_ok metrics "$port" "$http_scrape_ceiling_s"
  # Ended, not stopped by Ctrl-C: Wine hands a SIGINT on as a console Ctrl-C only
  # now and then (1 run in 2 once here), so the stop is checked on Linux, where
  # the same code stops within 0.1 s.
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}

host_check_parts=(polling module_path media_search crlf_files bridge late_answers foreign_host http)

run_host_checks() {  # arch [part...]: the parts given, or all
  local arch=$1 part start
  shift
  (($#)) || set -- "${host_check_parts[@]}"
  for part in "$@"; do
    start=$SECONDS
    "check_$part" "$arch"
    echo "      ($arch $part: $((SECONDS - start)) s)"
  done
}
