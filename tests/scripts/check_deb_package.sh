#!/usr/bin/env bash
# Builds the Debian package with CPack from the build tree given and checks
# it: the files it installs, its control data (no -dev package or compiler
# among the dependencies), its maintainer scripts, what lintian says (an
# error fails), and that the station in it starts from the installed layout.
# Skips (exit code 77), naming the tool, where dpkg-deb, lintian or
# dpkg-shlibdeps (which CPack needs for the dependencies) is missing.
#
# Usage: check_deb_package.sh <build dir> <version> <cpack> <dpkg-deb>
#        <lintian> <dpkg-shlibdeps> <desktop-file-validate>
# (the tools' paths as CMake found them; a missing one is not executable)
set -euo pipefail
build=$1 version=$2 cpack=$3 dpkg_deb=$4 lintian=$5 shlibdeps=$6 validate=$7

skip() { echo "skipped: $1"; exit 77; }
[ -x "$dpkg_deb" ] || skip "no dpkg-deb on this machine (package dpkg)"
[ -x "$lintian" ] || skip "no lintian on this machine (package lintian)"
[ -x "$shlibdeps" ] || skip "no dpkg-shlibdeps on this machine (package dpkg-dev)"

work=$(mktemp -d)
station=""
cleanup() {
  if [ -n "$station" ]; then kill "$station" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The package, as scripts/package.sh makes it, but into a directory of its own.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack could not build the package"
  exit 1
fi
deb="$work/out/tavex-monitoring_${version}_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  ls "$work/out"
  echo "FAIL: cpack made no $(basename "$deb")"
  exit 1
fi
echo "package: $(basename "$deb")"

# Contents: exactly these files, owned by root; the programs executable.
expected="./usr/bin/tavex-monitoring
./usr/bin/tavex-sim
./usr/share/applications/tavex-monitoring.desktop
./usr/share/doc/tavex-monitoring/README.md.gz
./usr/share/doc/tavex-monitoring/changelog.gz
./usr/share/doc/tavex-monitoring/copyright
./usr/share/icons/hicolor/scalable/apps/tavex-monitoring.svg
./usr/share/man/man1/tavex-monitoring.1.gz
./usr/share/man/man1/tavex-sim.1.gz
./usr/share/tavex-monitoring/TavexMonitoringConfV48.uir
./usr/share/tavex-monitoring/TavexMonitoringPWCtrlV48.uir
./usr/share/tavex-monitoring/TavexMonitoringV48.uir"
"$dpkg_deb" -c "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort)
while read -r path; do
  grep -qxF "$path" <<<"$files" || fail "the package lacks $path"
done <<<"$expected"
while read -r path; do
  grep -qxF "$path" <<<"$expected" || fail "the package holds $path, which it should not"
done <<<"$files"
awk '$2 != "root/root" { print "FAIL: " $6 " belongs to " $2 }' "$work/contents"
failures=$((failures + $(awk '$2 != "root/root"' "$work/contents" | wc -l)))
for program in ./usr/bin/tavex-monitoring ./usr/bin/tavex-sim; do
  mode=$(awk -v p="$program" '$6 == p { print $1 }' "$work/contents")
  [ "$mode" = "-rwxr-xr-x" ] || fail "$program has mode $mode"
done

# Control data.
field() { "$dpkg_deb" -f "$deb" "$1"; }
[ "$(field Package)" = tavex-monitoring ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/:any//; s/ //g' | grep -v '^$' | sort -u)
for needed in libqt6widgets6 libqt6serialport6 libqt6uitools6 fonts-liberation adduser; do
  grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done
while read -r name; do
  case $name in
    *-dev | gcc* | g++* | cpp* | clang* | cmake* | make) fail "Depends names $name, a build tool" ;;
  esac
done <<<"$names"

# Maintainer scripts: POSIX shell that stops at the first error; the group
# and the station directory filled in; postrm's purge removes the station
# directory and its remove keeps it (run here on a copy of the script that
# acts on a directory of its own).
"$dpkg_deb" -e "$deb" "$work/control"
for script in postinst postrm; do
  file="$work/control/$script"
  if [ ! -f "$file" ]; then
    fail "the package has no $script"
    continue
  fi
  [ -x "$file" ] || fail "$script is not executable"
  [ "$(head -n 1 "$file")" = "#!/bin/sh" ] || fail "$script does not start with #!/bin/sh"
  grep -qx 'set -e' "$file" || fail "$script does not stop at the first error (set -e)"
  sh -n "$file" || fail "$script is not valid sh"
  ! grep -q '@[A-Z_]*@' "$file" || fail "$script holds a placeholder: $(grep -o '@[A-Z_]*@' "$file" | head -n 1)"
  grep -qx 'station_dir=/var/lib/tavex-monitoring' "$file" || fail "$script does not name /var/lib/tavex-monitoring"
done
grep -q 'addgroup --quiet --system "$group"' "$work/control/postinst" && grep -qx 'group=tavex' "$work/control/postinst" ||
  fail "postinst does not make the system group tavex"
grep -q 'chmod 2770' "$work/control/postinst" || fail "postinst does not make the station directory 2770"
if [ -f "$work/control/postrm" ]; then
  sed "s|^station_dir=.*|station_dir=$work/var-lib|" "$work/control/postrm" >"$work/postrm"
  mkdir -p "$work/var-lib"
  echo keep >"$work/var-lib/StartupFile.cfg"
  sh "$work/postrm" remove && [ -f "$work/var-lib/StartupFile.cfg" ] || fail "postrm remove does not keep the station directory"
  sh "$work/postrm" upgrade && [ -f "$work/var-lib/StartupFile.cfg" ] || fail "postrm upgrade does not keep the station directory"
  sh "$work/postrm" purge && [ ! -e "$work/var-lib" ] || fail "postrm purge leaves the station directory"
  sh "$work/postrm" purge || fail "postrm purge fails when the station directory is gone already"
  ! sh "$work/postrm" nonsense 2>/dev/null || fail "postrm accepts an unknown action"
fi

# lintian: errors fail, warnings and the rest are shown.
"$lintian" --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
sed 's/^/lintian: /' "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
fi

# The menu entry.
"$dpkg_deb" -x "$deb" "$work/root"
if [ -x "$validate" ]; then
  "$validate" "$work/root/usr/share/applications/tavex-monitoring.desktop" || fail "desktop-file-validate rejects the menu entry"
else
  echo "note: no desktop-file-validate on this machine (package desktop-file-utils); the menu entry is not validated"
fi

# The station from the package finds its panel files in
# ../share/tavex-monitoring: it starts, and ends with exit code 0 when asked
# to. It is ready for the request once it catches SIGTERM (SigCgt of
# /proc/<pid>/status), which it does before it loads the panels; a station
# whose panels fail to load ends with exit code 255 instead.
program="$work/root/usr/bin/tavex-monitoring"
got=$("$program" --version) || fail "tavex-monitoring --version fails"
[ "$got" = "TAVEX-Monitoring $version" ] || fail "tavex-monitoring --version says '$got'"
mkdir -p "$work/station"
QT_QPA_PLATFORM=offscreen "$program" --station-dir "$work/station" 2>"$work/station.log" &
station=$!
ready=0
for _ in $(seq 600); do
  kill -0 "$station" 2>/dev/null || break
  caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$station/status" 2>/dev/null || true)
  if [ -n "$caught" ] && (( (16#$caught >> 14) & 1 )); then
    ready=1
    break
  fi
  sleep 0.1
done
if [ $ready -eq 1 ]; then
  kill -TERM "$station"
fi
status=0
wait "$station" || status=$?
station=""
if [ $ready -ne 1 ] || [ $status -ne 0 ]; then
  cat "$work/station.log"
  fail "the installed station did not start and end cleanly (exit code $status)"
fi

if [ $failures -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "ok: the package holds what it should, its control data and scripts are sound, lintian reports no error, the installed station starts"
