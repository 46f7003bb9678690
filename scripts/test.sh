#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, headless,
# twice: a normal build in build/, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/, where any sanitizer report
# (a leak included) fails the run.
#
# TAVEX_SUITE=normal or TAVEX_SUITE=sanitize runs only one of the two.
# Further arguments go to ctest (for example -R tst_links).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
suite="${TAVEX_SUITE:-all}"
case "$suite" in
  all|normal|sanitize) ;;
  *) echo "TAVEX_SUITE must be normal, sanitize or all" >&2; exit 2 ;;
esac

if [ "$suite" != sanitize ]; then
  echo "== normal build"
  "$root/scripts/build.sh"
  ctest --test-dir "${TAVEX_BUILD_DIR:-$root/build}" --output-on-failure "$@"
fi

if [ "$suite" != normal ]; then
  echo "== sanitizer build"
  "$root/scripts/build.sh" sanitize
  build="${TAVEX_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
  reports="$build/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Every report also lands in a file, so that one from a child process
  # (the simulator a test starts) fails the run as well. The libFuzzer run
  # is left out: it is a sanitizer build of its own.
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
  status=0
  ctest --test-dir "$build" --output-on-failure -LE libfuzzer "$@" || status=$?
  if compgen -G "$reports/*" > /dev/null; then
    echo "Sanitizer reports:"
    for f in "$reports"/*; do
      echo "--- $f"
      cat "$f"
    done
    status=1
  fi
  exit $status
fi
