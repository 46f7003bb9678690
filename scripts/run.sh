#!/usr/bin/env bash
# Sets up, builds and starts the station on its demo: the sensor simulator
# plays six sensors, four over TCP/IP on 127.0.0.1 and two over
# pseudo-terminals (serial ports 4 and 6 of the station, mapped in
# SerialPorts.ini), and the station starts with a demo configuration that
# points at them. Run > Start (F5) then records at once, without a question.
# A private MQTT broker (mosquitto on 127.0.0.1:47183) takes what the
# station publishes; watch it with
#   mosquitto_sub -h 127.0.0.1 -p 47183 -t 'tavex/demo/#' -v
#
# The demo is installed into build/demo (the program in bin/, the panel
# files in share/tavex-monitoring/) and keeps its own files beside the
# program in build/demo/bin (StartupFile.cfg, SerialPorts.ini, the
# password file, Publishing.ini and the publishing outbox): the station is
# started with that as its station directory. Recordings go to
# build/demo/recordings, and those of earlier demo runs are moved to
# build/demo/recordings/earlier-<date>. Edits saved there are kept: the
# demo configuration and the publishing settings are only written when
# there are none yet. The broker's configuration and log are in
# build/demo/broker.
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
broker_port=47183
if [ ! -f "$demo/bin/Publishing.ini" ]; then
  (umask 077 && sed "s|@BROKER_PORT@|$broker_port|" "$root/demo/Publishing.ini.in" > "$demo/bin/Publishing.ini")
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: run this from a desktop session (or set DISPLAY)." >&2
  exit 1
fi

# The plant's broker: mosquitto with a configuration of its own (run by
# root, it is told to stay root instead of changing to its own user).
broker_dir="$demo/broker"
mkdir -p "$broker_dir"
{
  echo "listener $broker_port 127.0.0.1"
  echo "allow_anonymous true"
  echo "log_dest file $broker_dir/mosquitto.log"
  if [ "$(id -u)" -eq 0 ]; then echo "user root"; fi
} > "$broker_dir/mosquitto.conf"
mosquitto="$(command -v mosquitto || echo /usr/sbin/mosquitto)"
"$mosquitto" -c "$broker_dir/mosquitto.conf" 2> "$broker_dir/mosquitto.err" &
broker=$!
simulator=""
trap 'kill "$broker" $simulator 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$broker_port") 2>/dev/null && break
  kill -0 "$broker" 2>/dev/null || { cat "$broker_dir/mosquitto.err" >&2; echo "The broker did not start (port $broker_port in use?)." >&2; exit 1; }
  sleep 0.1
done

sensors=()
while read -r line; do
  case "$line" in ''|'#'*) continue ;; esac
  sensors+=(--sensor "$line")
done < "$root/demo/simulator-sensors.txt"
"$build/bin/tavex-sim" "${sensors[@]}" > "$demo/simulator.txt" &
simulator=$!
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
