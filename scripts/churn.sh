#!/usr/bin/env bash
# Reconnect churn: clkhost polls one tag through the FINS/TCP bridge of the
# stand-in link library from a server that closes the connection after every
# answer, so that each request (or every other one, when it is already on its
# way as the server closes) goes over a new connection. Prints clkhost's
# resident memory every five seconds for SECONDS (default 30), then the
# summary's back end line; fails when memory grows from the first figure to
# the last by more than the allowance. With no pause between cycles, requests
# sent as the server closes are lost with their connection; a pause of a few
# milliseconds (INTERVAL_MS) lets each close be seen before the next send.
# Usage: scripts/churn.sh [SECONDS] [STAGE] [INTERVAL_MS]
#   (STAGE: a staged build, default build/gcc/stage; INTERVAL_MS default 0)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
stage=$(realpath "${2:-build/gcc/stage}")
interval=${3:-0}
[[ $seconds =~ ^[0-9]+$ && $interval =~ ^[0-9]+$ ]] || { echo "usage: scripts/churn.sh [SECONDS] [STAGE] [INTERVAL_MS]" >&2; exit 2; }
[[ -x $stage/clkhost ]] || { echo "churn: no clkhost in $stage (cmake --build build/gcc --target clkhost)" >&2; exit 2; }
growth_allowance_kb=${CHURN_GROWTH_ALLOWANCE_KB:-2048}

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-churn.XXXXXX")
server_pid=
host_pid=
cleanup() {
  [[ -n $host_pid ]] && kill "$host_pid" 2>/dev/null
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
for f in clkhost libtarvik.so media1.dll libclk_lib.so omron_clk_addr_tab; do cp "$stage/$f" "$dir/"; done
cd "$dir"
printf 'level=2\nenabled=off\n' >_logger
printf 'a 1 dm 5\n' >items.txt

# A FINS/TCP server that gives the client node 42, answers one FINS request
# (every word read is 1234), and closes the connection.
cat >server.py <<'SERVER'
import socket, struct, sys

def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data

def read_frame(conn):
    head = read_exactly(conn, 16)
    if head is None or head[:4] != b"FINS":
        return None
    length, command, _ = struct.unpack(">III", head[4:16])
    data = read_exactly(conn, length - 8)
    return None if data is None else (command, data)

def frame(command, data):
    return b"FINS" + struct.pack(">III", len(data) + 8, command, 0) + data

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    got = read_frame(conn)
    if got and got[0] == 0:
        conn.sendall(frame(1, struct.pack(">II", 42, 7)))
        got = read_frame(conn)
        if got and got[0] == 2 and len(got[1]) >= 12:
            h, text = got[1][:10], got[1][10:]
            reply = bytes([0xC0, 0, 2, h[6], h[7], h[8], h[3], h[4], h[5], h[9]]) + text[:2] + b"\0\0"
            if text[:2] == b"\x01\x01" and len(text) >= 8:
                reply += struct.pack(">H", 1234) * struct.unpack(">H", text[6:8])[0]
            conn.sendall(frame(2, reply))
    conn.close()
SERVER
python3 server.py >server.out 2>server.err &
server_pid=$!
for _ in $(seq 50); do [[ -s server.out ]] && break; sleep 0.1; done
port=$(head -1 server.out)
[[ -n $port ]] || { echo "churn: the server did not start" >&2; cat server.err >&2; exit 1; }
printf 'backend bridge\nlocal 0.9\ndemote-after 0\ngateway tcp 127.0.0.1:%s\n' "$port" >clk_lib.conf

rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$1/status" 2>/dev/null || true; }

./clkhost items.txt --cycles 0 --interval "$interval" >host.out 2>host.err &
host_pid=$!
first= last=
for (( t = 5; t <= seconds; t += 5 )); do
  sleep 5
  last=$(rss_kb "$host_pid")
  [[ -n $last ]] || { echo "churn: clkhost is gone" >&2; cat host.err >&2; exit 1; }
  first=${first:-$last}
  printf '  after %3d s: clkhost %6s kB\n' "$t" "$last"
done
kill -TERM "$host_pid"
wait "$host_pid" || true
host_pid=
grep -m1 '^summary:' host.out || true
grep -m1 '^back end:' host.out || true
if [[ -z $first ]]; then
  echo "churn: no figures (SECONDS below 5?)" >&2
  exit 1
fi
if (( last - first > growth_allowance_kb )); then
  echo "churn: FAILED: clkhost grew by $(( last - first )) kB from 5 s to $seconds s" >&2
  exit 1
fi
echo "churn: clkhost's memory held within $growth_allowance_kb kB from 5 s to $seconds s"
