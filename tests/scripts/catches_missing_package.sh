#!/usr/bin/env bash
# The package check must notice a package the build needs that the list
# leaves out: it runs here on the real list without libqt6opengl6-dev
# (UiTools' CMake files read Qt6OpenGL's) and must fail naming it.
set -uo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
reduced=$(mktemp)
trap 'rm -f "$reduced"' EXIT
grep -v '^libqt6opengl6-dev' "$here/../../scripts/packages.txt" >"$reduced"
out=$(bash "$here/check_packages.sh" "$build" "$reduced" 2>&1)
rc=$?
printf '%s\n' "$out"
case $out in
  skipped:*) exit 0 ;;
esac
if [ $rc -ne 0 ] && printf '%s\n' "$out" | grep -q 'package libqt6opengl6-dev is not in'; then
  echo "ok: the check names the missing package"
  exit 0
fi
echo "FAIL: the check did not name libqt6opengl6-dev as missing"
exit 1
