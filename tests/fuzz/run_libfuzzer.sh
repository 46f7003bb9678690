#!/bin/sh
# Runs one fuzz target of the libFuzzer build (scripts/build.sh fuzz, or
# build_fuzzers.sh) for a bounded time, starting from its seeds
# (corpus/<target>) and the inputs that once failed (regressions/<target>)
# beside this script, which are read and never changed. New inputs go to a
# work corpus in the fuzz build tree (fuzz/<target>/corpus), kept for the
# next run; an input that fails goes next to it, into fuzz/<target>/. When
# the build left a note that fuzzing is not possible here, shows it and
# passes.
#
# Usage: run_libfuzzer.sh <target> <fuzz build dir> <seconds> [libFuzzer options...]
# TAVEX_FUZZ_SECONDS overrides the run time.
set -u

here=$(cd "$(dirname "$0")" && pwd)
target=$1
build=$(cd "$2" && pwd) || exit 1
seconds=${TAVEX_FUZZ_SECONDS:-$3}
shift 3

if [ -f "$build/fuzzing-skipped.txt" ]; then
    cat "$build/fuzzing-skipped.txt"
    exit 0
fi
program="$build/bin/fuzz_$target"
if [ ! -x "$program" ]; then
    echo "$program is missing: the fuzz build (test fuzz_build) did not make it"
    exit 1
fi
work="$build/fuzz/$target"
mkdir -p "$work/corpus" || exit 1
set -- "$@" "$work/corpus" "$here/corpus/$target"
[ -d "$here/regressions/$target" ] && set -- "$@" "$here/regressions/$target"

echo "fuzzing $target for $seconds seconds; failing inputs go to $work/"
# Memory: most of the process's memory is AddressSanitizer's quarantine of
# freed blocks, kept to catch a later use; 64 MB of it still holds what
# several hundred inputs free (the default, 256 MB, more than doubles the
# peak). -rss_limit_mb stops the run as failed beyond 2 GB, and no single
# allocation may exceed it (libFuzzer's -malloc_limit_mb follows the RSS
# limit).
# Speed: AddressSanitizer notes where each block was allocated and freed.
# Two frames (malloc_context_size=2) it takes without walking the stack,
# which makes the configuration target about a tenth faster; a report then
# names only the function that called the allocator. Running the failing
# input again (build-fuzz/bin/fuzz_<target> <file>, without these options)
# shows whole stacks.
cd "$work" || exit 1
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64:malloc_context_size=2} \
LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan-suppressions.txt} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    exec "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$@"
