#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite through CTest, headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVEX_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure "$@"
