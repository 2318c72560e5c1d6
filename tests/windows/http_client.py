#!/usr/bin/env python3
"""The HTTP client of the Windows checks (tests/windows/host_checks.sh): asks
clkhost.exe's HTTP side under Wine for /metrics, /values and the live page, and
holds connections open as a slow client does. Each command exits 0 when what it
got is right, else 1 with the reasons on standard output.

  http_client.py metrics PORT [SECONDS]  /metrics parses as Prometheus text (within SECONDS)
  http_client.py values PORT ITEMS_FILE  /values is JSON with one entry a tag, in the file's order
  http_client.py page PORT               / is the live page, and its script and style are served
  http_client.py hold PORT COUNT         COUNT connections trickle a request head, one byte a
                                         second, each reopened when closed; prints "holding"
                                         once all are open, runs until ended
"""

import json
import socket
import sys
import time

from prometheus_client.parser import text_string_to_metric_families

TIMEOUT_S = 10  # a read that takes longer is a server that hangs


def get(port, path):
    """(status, headers as a dict of lower-case names, body as bytes) of GET path."""
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


def expect(problems, holds, why):
    if not holds:
        problems.append(why)


def check_metrics(port, within_s=None):
    problems = []
    start = time.monotonic()
    status, headers, body = get(port, "/metrics")
    took = time.monotonic() - start
    expect(problems, status == 200, f"/metrics answered {status}")
    expect(problems, headers.get("content-type", "").startswith("text/plain; version=0.0.4"),
           f"/metrics is {headers.get('content-type')!r}, not Prometheus text 0.0.4")
    samples = {}
    try:
        for family in text_string_to_metric_families(body.decode("utf-8")):
            for sample in family.samples:
                samples.setdefault(sample.name, sample.value)
    except ValueError as e:
        problems.append(f"/metrics does not parse as Prometheus text: {e}")
    expect(problems, samples.get("clkhost_cycles_total", 0) >= 1, "/metrics counts no cycle (clkhost_cycles_total)")
    expect(problems, "clkhost_tag_good" in samples, "/metrics has no clkhost_tag_good")
    if within_s is not None:
        expect(problems, took <= within_s, f"/metrics took {took:.1f} s, more than {within_s} s")
    return problems


def tag_names(items_file):
    """The tag names of an items file: the first word of each line that is no remark."""
    names = []
    with open(items_file, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                names.append(words[0])
    return names


def check_values(port, items_file):
    problems = []
    status, headers, body = get(port, "/values")
    expect(problems, status == 200, f"/values answered {status}")
    expect(problems, headers.get("content-type", "").startswith("application/json"),
           f"/values is {headers.get('content-type')!r}, not JSON")
    try:
        values = json.loads(body)
    except ValueError as e:
        return problems + [f"/values is no JSON: {e}"]
    got = [tag.get("name") for tag in values.get("tags", [])]
    wanted = tag_names(items_file)
    expect(problems, got == wanted, f"/values names the tags {got}, the items file {wanted}")
    expect(problems, values.get("cycle", 0) >= 1, "/values comes from no cycle")
    return problems


def check_page(port):
    problems = []
    status, headers, body = get(port, "/")
    expect(problems, status == 200, f"/ answered {status}")
    expect(problems, headers.get("content-type", "").startswith("text/html"),
           f"/ is {headers.get('content-type')!r}, not HTML")
    for part, kind in (("/page.js", "javascript"), ("/page.css", "text/css")):
        expect(problems, part.encode() in body, f"the page does not load {part}")
        part_status, part_headers, part_body = get(port, part)
        expect(problems, part_status == 200 and kind in part_headers.get("content-type", "") and part_body,
               f"{part} answered {part_status} {part_headers.get('content-type')!r}")
    return problems


def hold(port, count):
    """Keeps count connections open, each sending its request head a byte a second."""
    head = b"GET /metrics HTTP/1.1\r\nHost: slow\r\n"  # never ended by an empty line
    open_ones = []
    for _ in range(count):
        open_ones.append([socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S), 0])
    print("holding", flush=True)
    while True:
        for entry in open_ones:
            try:
                entry[0].send(head[entry[1] % len(head):][:1])
                entry[1] += 1
            except OSError:  # closed by the server (its deadline, or room for another): open it again
                entry[0].close()
                try:
                    entry[:] = [socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S), 0]
                except OSError:
                    entry[1] = 0
        time.sleep(1)


def main(argv):
    command, port = argv[1], int(argv[2])
    if command == "hold":
        hold(port, int(argv[3]))
        return 0
    try:
        if command == "metrics":
            problems = check_metrics(port, float(argv[3]) if len(argv) > 3 else None)
        elif command == "values":
            problems = check_values(port, argv[3])
        elif command == "page":
            problems = check_page(port)
        else:
            print(f"http_client.py: unknown command {command}")
            return 2
    except (OSError, ValueError, IndexError) as e:
        problems = [f"{command}: {e}"]
    for p in problems:
        print(f"      {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
