#!/usr/bin/env bash
# The Windows deliverables: the 32-bit (the release) and 64-bit cross-builds with
# mingw-w64, their export, ordinal and import tables, the 32-bit zip, and every
# check of both builds under Wine, the 32-bit build first under 32-bit Wine:
# polling, logs, the executable's path, the media search, CR LF configuration
# files, the bridge over Winsock to finsim.exe, late answers and end codes, a
# foreign C host, the HTTP side (/metrics, /values, the live page, slow clients,
# Ctrl-C), and (32-bit) a soak with the host's handles and memory flat.
# Usage: scripts/test-windows.sh [PART...]
#   PART: polling module_path media_search crlf_files bridge late_answers foreign_host http soak
#   (default: all); TARVIK_SOAK_REQUESTS=N for another soak length (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
source tests/windows/lib.sh
source tests/windows/host_checks.sh
source tests/windows/soak.sh

jobs=$(nproc)
soak_requests=${TARVIK_SOAK_REQUESTS:-100000}
parts=("$@")
((${#parts[@]})) || parts=("${host_check_parts[@]}" soak)
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }
host_parts=()
for part in "${parts[@]}"; do
  [[ $part == soak ]] && continue
  [[ " ${host_check_parts[*]} " == *" $part "* ]] || { echo "test-windows: unknown part $part" >&2; exit 2; }
  host_parts+=("$part")
done
times=()
timed() {  # name, command...: runs the command and notes its time
  local name=$1 start=$SECONDS; shift
  "$@"
  times+=("$name $((SECONDS - start)) s")
}

build() {  # arch: win32 or win64, configured as every build folder is
  scripts/configure.sh "$1" >/dev/null
  cmake --build "build/$1" -j "$jobs" >/dev/null
}

tables() {  # arch
  local objdump=i686-w64-mingw32-objdump
  [[ $1 == win64 ]] && objdump=x86_64-w64-mingw32-objdump
  check "$1: export, ordinal and import tables" \
    bash tests/windows/check_dll_tables.sh "$objdump" "build/$1/stage" "$1" "build/$1/interface/derived/quellon.def"
}

zip_contents() {
  rm -f build/win32/tarvik-clk-*.zip
  (cd build/win32 && cpack >/dev/null)
  local listing f
  listing=$(cd build/win32 && cmake -E tar tf tarvik-clk-*-win32.zip | sort | tr '\n' ' ')
  for f in tarvik.dll media1.dll clk_lib.dll omron_clk_addr_tab _logger DEPLOY.txt; do
    check "win32: the zip holds $f" bash -c "[[ ' $listing' == *' $f '* ]]"
  done
  check "win32: the zip's _logger is packaging/_logger (errors only), not the stage folder's" python3 -c \
    'import glob, sys, zipfile; zip = zipfile.ZipFile(glob.glob("build/win32/tarvik-clk-*-win32.zip")[0]); sys.exit(zip.read("_logger") != open("packaging/_logger", "rb").read())'
}

wine_ready() {
  check "32-bit Wine is installed (scripts/setup.sh --all installs wine32:i386)" test -x /usr/lib/wine/wine
  check "64-bit Wine is installed" test -x /usr/lib/wine/wine64
  timed "wine prefix" start_wine "$PWD/build/wineprefix"
}

for arch in win32 win64; do
  echo "=== $arch cross-build ==="
  timed "$arch build" build "$arch"
done
for arch in win32 win64; do
  echo "=== $arch tables ==="
  tables "$arch"
done
echo "=== win32 deployable zip ==="
zip_contents

echo "=== Wine ==="
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-windows.XXXXXX")
finsim_pid=
trap 'stop_finsim; stop_wine; rm -rf "$work"' EXIT
wine_ready
echo "=== win32 under 32-bit Wine ==="
((${#host_parts[@]})) && timed "win32 checks" run_host_checks win32 "${host_parts[@]}"
if wants soak; then
  echo "=== win32 soak ==="
  timed "win32 soak" check_soak win32 "$soak_requests"
fi
echo "=== win64 under Wine ==="
((${#host_parts[@]})) && timed "win64 checks" run_host_checks win64 "${host_parts[@]}"

echo "times: $(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
echo "windows: $((checks - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
