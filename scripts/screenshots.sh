#!/usr/bin/env bash
# Takes the pictures of the README's user guide into docs/screenshots (or
# the directory given): sets up and builds as the other scripts do, starts
# a virtual X server (Xvfb, 1600x1000, 24-bit colour) on a free display and
# runs tools/screenshots on it, which starts the station on the demo with
# the simulator and saves one PNG file per view. Needs no desktop session.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVEX_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshots}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and writes it to descriptor 3 once it
# takes connections.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start." >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not report its display." >&2; exit 1; }

mkdir -p "$out"
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
  "$build/bin/tavex-screenshots" "$out" "$root/demo"
