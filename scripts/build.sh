#!/usr/bin/env bash
# Configures and builds the station, the simulator and the tests.
#   build.sh            into build/ (TAVEX_BUILD_DIR overrides)
#   build.sh sanitize   into build-sanitize/, everything compiled with
#                       AddressSanitizer (leaks included) and
#                       UndefinedBehaviorSanitizer
#   build.sh fuzz       into build-fuzz/ (TAVEX_FUZZ_BUILD_DIR overrides),
#                       by clang++-14 or clang++ (TAVEX_FUZZ_CXX overrides),
#                       everything compiled for libFuzzer with both
#                       sanitizers: the station and the fuzz targets of
#                       tests/fuzz, no other test or tool
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
case "${1:-normal}" in
  normal)
    build="${TAVEX_BUILD_DIR:-$root/build}"
    flags=()
    ;;
  sanitize)
    build="${TAVEX_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
    san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    flags=("-DCMAKE_CXX_FLAGS=$san" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined")
    ;;
  fuzz)
    build="${TAVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}"
    cxx="${TAVEX_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || echo clang++)}"
    flags=("-DCMAKE_CXX_COMPILER=$cxx" "-DTAVEX_FUZZERS=ON")
    ;;
  *)
    echo "usage: build.sh [normal|sanitize|fuzz]" >&2
    exit 2
    ;;
esac
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" > /dev/null
cmake --build "$build" -j"$(nproc)"
