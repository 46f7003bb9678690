#!/usr/bin/env bash
# Sets up, builds and starts the station on its demo: the sensor simulator
# plays six sensors, four over TCP/IP on 127.0.0.1 and two over
# pseudo-terminals (serial ports 4 and 6 of the station, mapped in
# SerialPorts.ini), and the station starts with a demo configuration that
# points at them. Run > Start (F5) then records at once, without a question.
#
# The demo is installed into build/demo (the program in bin/, the panel
# files in share/tavex-monitoring/) and keeps its own files beside the
# program in build/demo/bin (StartupFile.cfg, SerialPorts.ini, the
# password file): the station is started with that as its station
# directory. Recordings go to build/demo/recordings, and those of earlier
# demo runs are moved to build/demo/recordings/earlier-<date>. Edits saved
# there are kept: the demo configuration is only written when there is no
# start-up file yet.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

demo="$build/demo"
cmake --install "$build" --prefix "$demo" > /dev/null
recordings="$demo/recordings"
mkdir -p "$recordings"
if compgen -G "$recordings/*.dat" > /dev/null; then
  earlier="$recordings/earlier-$(date +%Y%m%d-%H%M%S)"
  mkdir -p "$earlier"
  mv "$recordings"/*.dat "$earlier"/
fi
if [ ! -f "$demo/bin/StartupFile.cfg" ]; then
  sed "s|@RECORDINGS@|$recordings|" "$root/demo/StartupFile.cfg.in" > "$demo/bin/StartupFile.cfg"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

sensors=()
while read -r line; do
  case "$line" in ''|'#'*) continue ;; esac
  sensors+=(--sensor "$line")
done < "$root/demo/simulator-sensors.txt"
"$build/bin/tavex-sim" "${sensors[@]}" > "$demo/simulator.txt" &
simulator=$!
trap 'kill "$simulator" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  grep -q '^ready' "$demo/simulator.txt" 2>/dev/null && break
  kill -0 "$simulator" 2>/dev/null || { echo "The simulator did not start (ports 47101-47105 in use?)." >&2; exit 1; }
  sleep 0.1
done

# The serial sensors' pseudo-terminals as the station's ports 4 and 6.
{
  echo "; written by scripts/run.sh for the demo's simulated serial sensors"
  awk '$1 == "sensor" && $3 == "pty" { print $2 " = " $4 }' "$demo/simulator.txt"
} > "$demo/bin/SerialPorts.ini"

"$demo/bin/tavex-monitoring" --station-dir "$demo/bin"
