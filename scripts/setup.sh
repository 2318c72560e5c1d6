#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages, when missing.
# Usage: scripts/setup.sh [--all]   (--all adds what the full test suite needs)
set -euo pipefail

packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev)
# clkhost's northbound side: Sparkplug B over MQTT (libmosquitto, protobuf-c and its compiler) with its store
# of values that could not go out (SQLite); its HTTP side is our own.
packages+=(libmosquitto-dev libprotobuf-c-dev protobuf-c-compiler libsqlite3-dev)
all=0
[[ "${1:-}" == "--all" ]] && all=1
if ((all)); then
  packages+=(libclang-rt-14-dev tshark g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64)
  # The 32-bit Linux build: cross compiler, GoogleTest's sources, and qemu-i386 to run it.
  packages+=(g++-i686-linux-gnu googletest qemu-user)
  # The shipped 32-bit Windows build runs under 32-bit Wine, a package of the i386 architecture.
  packages+=(wine32:i386)
  # The northbound tests: a broker and its clients, a Prometheus text parser and a headless browser.
  packages+=(mosquitto mosquitto-clients python3-prometheus-client chromium)
fi

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  # An i386 package needs the architecture known to dpkg before the package lists are read.
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
fi
