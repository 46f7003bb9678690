#!/usr/bin/env bash
# Sets up, builds and runs the soak: the station in record modes 0, 1 and 2
# in turn on eight sensors of the simulator with fault schedules (four over
# TCP/IP, four serial), Pause, Continue and Stop at random moments, the
# recording file system filled up once; then every recording file checked
# against what the sensors sent, and the figures printed.
#
#   scripts/soak.sh [minutes] [seed]      (default: 30 minutes, a random seed)
#
# The recordings go to a small tmpfs that the soak mounts for itself, which
# needs root. Logs and recordings are kept in build/soak/<date and time>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:-30}"
seed="${2:-}"
"$root/scripts/setup.sh"
build="${TAVEX_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --target tavex-soak tavex-sim -j"$(nproc)"
dir="$build/soak/$(date +%Y%m%d-%H%M%S)"
args=(--minutes "$minutes" --dir "$dir")
if [ -n "$seed" ]; then args+=(--seed "$seed"); fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
status=0
"$build/bin/tavex-soak" "${args[@]}" 2> >(grep -v '^This plugin does not support' >&2) || status=$?
echo "logs and recordings: $dir"
exit $status
