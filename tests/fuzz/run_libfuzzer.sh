#!/bin/sh
# Builds the configuration fuzzer with clang's libFuzzer and AddressSanitizer
# and runs it for a bounded time. When the clang++ given cannot build such a
# program (or none was found), says so and passes.
#
# Usage: run_libfuzzer.sh <clang++> <source dir> <work dir> <Qt include dirs, ':'-separated> <QtCore library>
# TAVEX_FUZZ_SECONDS sets the run time (default 45).
set -u

cxx=$1
shift
src=$1
work=$2
qt_includes=$3
qt_core=$4
seconds=${TAVEX_FUZZ_SECONDS:-45}

mkdir -p "$work/corpus" || exit 1
cd "$work" || exit 1

cxx=${TAVEX_FUZZ_CXX:-$cxx}
if [ -z "$cxx" ]; then
    echo "fuzzing skipped: no clang++ found (scripts/setup.sh installs clang-14)"
    exit 0
fi
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >probe.cpp
if ! "$cxx" -fsanitize=fuzzer,address probe.cpp -o probe >probe.log 2>&1; then
    echo "fuzzing skipped: $cxx cannot build with -fsanitize=fuzzer,address"
    echo "(on Debian 12 that needs the package libclang-rt-14-dev):"
    cat probe.log
    exit 0
fi

includes=
old_ifs=$IFS
IFS=:
for dir in $qt_includes; do
    [ -n "$dir" ] && includes="$includes -I$dir"
done
IFS=$old_ifs

echo "building the fuzzer with $cxx"
# shellcheck disable=SC2086 # includes is a list of flags
if ! "$cxx" -std=c++17 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$src" $includes \
    "$src/tests/fuzz/fuzz_config.cpp" \
    "$src/tests/fuzz/FuzzConfigInput.cpp" \
    "$src/config/IniFile.cpp" \
    "$src/config/ConfigFile.cpp" \
    "$src/config/Configuration.cpp" \
    "$src/config/IpAddressList.cpp" \
    "$src/platform/TextCodec.cpp" \
    "$src/platform/Files.cpp" \
    "$qt_core" -o fuzz_config; then
    echo "building the fuzzer failed"
    exit 1
fi

echo "fuzzing for $seconds seconds"
# New inputs go to the work corpus in the build tree; the seeds stay as
# they are. Crashes are written to the work directory.
#
# Memory: an input has at most 20000 bytes, and what the readers keep of
# it grows linearly with it (lines are cut at 1024 bytes). Most of the
# process's memory is AddressSanitizer's quarantine of freed blocks, kept
# to catch a later use; 64 MB of it still holds what several hundred
# inputs free (the default, 256 MB, more than doubles the peak). -rss_limit_mb
# stops the run as failed beyond 2 GB, and no single allocation may exceed
# it (libFuzzer's -malloc_limit_mb follows the RSS limit).
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64} \
    ./fuzz_config -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=20000 \
    -print_final_stats=1 -artifact_prefix="$work/" \
    corpus "$src/tests/fuzz/corpus"
