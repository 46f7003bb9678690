#!/usr/bin/env bash
# Sets up, builds and starts the station on its demo: the sensor simulator
# plays four sensors over TCP/IP on 127.0.0.1, and the station starts with
# a demo configuration that points at them.
#
# The demo lives in build/demo/bin (program, panels, StartupFile.cfg);
# recordings go to build/demo/recordings. Edits saved there are kept: the
# demo configuration is only written when there is no start-up file yet.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

demo="$build/demo"
cmake --install "$build" --prefix "$demo" > /dev/null
mkdir -p "$demo/recordings"
if [ ! -f "$demo/bin/StartupFile.cfg" ]; then
  sed "s|@RECORDINGS@|$demo/recordings|" "$root/demo/StartupFile.cfg.in" > "$demo/bin/StartupFile.cfg"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

"$build/bin/tavex-sim" \
  --sensor 1:tcp=47101,set=50,tol=2 \
  --sensor 2:tcp=47102,set=48.5,tol=1.5,exc=0.05 \
  --sensor 3:tcp=47103,set=52,tol=2.5,drift=0.002 \
  --sensor 4:tcp=47104,set=50,tol=1,noise=0.4 \
  > "$demo/simulator.txt" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  grep -q '^ready' "$demo/simulator.txt" 2>/dev/null && break
  kill -0 "$simulator" 2>/dev/null || { echo "The simulator did not start (ports 47101-47104 in use?)." >&2; exit 1; }
  sleep 0.1
done

"$demo/bin/TavexMonitoring"
