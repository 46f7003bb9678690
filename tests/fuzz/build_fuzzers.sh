#!/bin/sh
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build tree of their own
# (scripts/build.sh fuzz). When the clang++ given cannot build such a
# program (or none was found), leaves a note in that tree, which the runs
# show instead of fuzzing, says so and passes.
#
# Usage: build_fuzzers.sh <clang++> <source dir> <fuzz build dir>
# TAVEX_FUZZ_CXX chooses another clang++.
set -u

cxx=${TAVEX_FUZZ_CXX:-$1}
src=$2
build=$3

mkdir -p "$build" || exit 1
note="$build/fuzzing-skipped.txt"
rm -f "$note"

if [ -z "$cxx" ]; then
    echo "fuzzing skipped: no clang++ found (scripts/setup.sh installs clang-14)" | tee "$note"
    exit 0
fi
probe=$(mktemp -d) || exit 1
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer,address "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1; then
    {
        echo "fuzzing skipped: $cxx cannot build with -fsanitize=fuzzer,address"
        echo "(on Debian 12 that needs the package libclang-rt-14-dev):"
        cat "$probe/log"
    } | tee "$note"
    exit 0
fi

echo "building the fuzz targets with $cxx in $build"
TAVEX_FUZZ_BUILD_DIR=$build TAVEX_FUZZ_CXX=$cxx bash "$src/scripts/build.sh" fuzz
