# Helpers of the Windows checks (sourced by scripts/test-windows.sh): counting
# checks, a private Wine prefix, host folders and programs run under Wine.

checks=0
failures=0

check() {  # description, command...: runs the command, counts and prints the outcome
  local what=$1; shift
  checks=$((checks + 1))
  if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

expect_eq() {  # got, wanted
  [[ "$1" == "$2" ]] || { echo "      expected: $2"; echo "      got:      $1"; return 1; }
}

holds_all() {  # file, pattern...: a line matches each
  local file=$1 pattern
  shift
  for pattern; do grep -q -- "$pattern" "$file" || { echo "      no line of $(basename "$file") matches: $pattern"; return 1; }; done
}

lacks() { ! grep -q "$1" "$2"; }  # text, file

# Every line ends in CR LF, and there is at least one.
has_crlf_lines() { [[ -s "$1" ]] && ! grep -qv $'\r$' "$1"; }

first_line_starts() { head -1 "$1" | grep -q "^$2"; }  # file, text
last_line_starts() { tail -1 "$1" | grep -q "^$2"; }   # file, text
# A log as the Logger frames it: its "created: " line first, its "closed: " line last.
log_framed() { first_line_starts "$1" 'created: ' && last_line_starts "$1" 'closed: '; }

# The DLLs a program imports, in lower case, sorted, space-separated, are exactly these.
imports_exactly() {  # objdump, program, expected
  local got
  got=$("$1" -p "$2" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  expect_eq "${got% }" "$3"
}

# A private Wine prefix holding both the 64-bit and the 32-bit side (WoW64), so
# that one wineserver runs both builds. A prefix made before 32-bit Wine was
# installed lacks the 32-bit side and is made afresh.
start_wine() {  # prefix folder
  export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [[ ! -f $WINEPREFIX/drive_c/windows/syswow64/kernel32.dll ]]; then
    rm -rf "$WINEPREFIX"
    local start=$SECONDS
    timeout 600 wineboot --init >/dev/null 2>&1
    echo "wine: prefix $WINEPREFIX made in $((SECONDS - start)) s"
  fi
  wineserver -p 2>/dev/null || true   # one server for all runs: each start of a program is then quick
}

stop_wine() { wineserver -k 2>/dev/null || true; }  # only the server of our private prefix

# A fresh copy of a stage folder at $work/host (logging on, every line).
fresh_host() {  # stage folder
  rm -rf "$work/host" && mkdir -p "$work/host" && cp "$1"/* "$work/host/" && rm -f "$work/host"/*.log
}

# Runs clkhost.exe of $work/host from that folder (or from the folder given with
# -C); standard output and error go to out.txt and err.txt there. Prints the exit code.
run_host() {  # [-C folder] clkhost arguments...
  local dir=$work/host
  if [[ ${1:-} == -C ]]; then dir=$2; shift 2; fi
  (cd "$dir" && timeout 120 wine "$work/host/clkhost.exe" "$@" >out.txt 2>err.txt; echo $?)
}

# finsim.exe from $work/host on a free loopback port, in the background; sets
# finsim_pid and finsim_port. Its output goes to $work/finsim.txt. Wine's
# process creation fails now and then right after another program of the
# prefix ended ("Application could not be started"): such a start is tried again.
start_finsim() {  # finsim arguments...
  local attempt
  for attempt in 1 2 3; do
    start_finsim_once "$@" && return 0
    grep -q 'could not be started' "$work/finsim.txt" 2>/dev/null || break
    echo "      Wine could not start finsim.exe (attempt $attempt), trying again"
    sleep 1
  done
  echo "      finsim.exe did not start: $(cat "$work/finsim.txt" 2>/dev/null)"
  return 1
}

start_finsim_once() {  # finsim arguments...
  (cd "$work/host" && exec wine ./finsim.exe --port 0 "$@" >"$work/finsim.txt" 2>&1) &
  finsim_pid=$!
  finsim_port=
  for _ in $(seq 1 600); do
    finsim_port=$(sed -n 's/^finsim listening on .*:\([0-9]*\).*/\1/p' "$work/finsim.txt" 2>/dev/null | tr -d '\r')
    [[ -n $finsim_port ]] && return 0
    kill -0 "$finsim_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_finsim
  return 1
}

stop_finsim() {  # waits for finsim.exe to end (after --duration or --max-requests), or ends it
  [[ -n ${finsim_pid:-} ]] || return 0
  local _
  for _ in $(seq 1 "${1:-0}"); do kill -0 "$finsim_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$finsim_pid" 2>/dev/null || true
  wait "$finsim_pid" 2>/dev/null || true
  finsim_pid=
}

# A clk_lib.conf for the bridge to finsim.exe, CR LF line ends as a Windows editor writes them.
bridge_conf() {  # udp|tcp
  printf 'backend bridge\r\nlocal 0.9\r\ngateway %s 127.0.0.1:%s\r\n' "$1" "$finsim_port" >"$work/host/clk_lib.conf"
}
