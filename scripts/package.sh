#!/usr/bin/env bash
# Builds the installable Debian package tavex-monitoring_<version>_amd64.deb
# and prints its path: sets up as the other scripts do, configures a release
# build in build-package/ (TAVEX_PACKAGE_BUILD_DIR overrides) with Debian's
# hardening flags and without the tests, builds it and runs CPack (see
# packaging/). The version is the project's, from CMakeLists.txt.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAVEX_PACKAGE_BUILD_DIR:-$root/build-package}"
"$root/scripts/setup.sh"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" > /dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/tavex-monitoring_*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(ls "$build"/tavex-monitoring_*.deb)
echo "$deb"
