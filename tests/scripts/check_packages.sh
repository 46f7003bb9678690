#!/usr/bin/env bash
# Checks that a build uses nothing a fresh Debian machine would lack after
# scripts/setup.sh: every file under /usr that CMake's configure step read,
# every library the built programs load, and every tool the tests call
# must belong to a package of scripts/packages.txt or to one of their
# dependencies (recommended packages do not count: setup.sh does not
# install them). Names the package of each file that breaks the rule.
#
# Usage: check_packages.sh <build dir> [<packages list>]
# Passes, saying so, on a machine without dpkg or apt-cache.
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")/../../scripts" && pwd)"
list=${2:-$here/packages.txt}
. "$here/packages.sh"

for tool in dpkg apt-cache ldd; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: no $tool on this machine, so packages cannot be checked here"
    exit 0
  fi
done

mapfile -t packages < <(tavex_packages "$list")
[ ${#packages[@]} -gt 0 ] || { echo "FAIL: $list names no package"; exit 1; }

# What the build used: "what<TAB>path" lines.
used=$(mktemp)
trap 'rm -f "$used" "$used".*' EXIT
awk '/^set\(CMAKE_MAKEFILE_DEPENDS/ { on = 1; next }
     on && /^ *\)/ { on = 0 }
     on { gsub(/[" ]/, ""); if ($0 ~ /^\/usr\//) print "configure\t" $0 }' \
  "$build/CMakeFiles/Makefile.cmake" >>"$used"
for program in "$build"/bin/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  head -c 4 "$program" | grep -q 'ELF' || continue
  ldd "$program" 2>/dev/null | awk -v p="$(basename "$program")" \
    '$2 == "=>" && $3 ~ /^\// { print "library of " p "\t" $3 } $1 ~ /^\// { print "library of " p "\t" $1 }'
done >>"$used"
# Tools the tests call, as CMake found them ("name<TAB>path", the path empty
# when the tool is missing: the tests that need it then say they skipped).
if [ -f "$build/test-tools.txt" ]; then
  while IFS=$'\t' read -r name path; do
    if [ -z "$path" ]; then
      echo "note: the tests' tool $name is not installed; the tests that call it skip"
    else
      printf 'tool %s\t%s\n' "$name" "$path" >>"$used"
    fi
  done <"$build/test-tools.txt"
fi
[ -s "$used" ] || { echo "FAIL: nothing found in $build (not configured and built?)"; exit 1; }

# The packages the list brings in: the list and everything it depends on.
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${packages[@]}" 2>/dev/null |
  awk '/^[^ <]/ { sub(/:.*/, ""); print }' | sort -u >"$used.closure"

# Owner packages of every path, in one dpkg query per round: dpkg knows a
# path as the package installed it, while a library may be reached through
# /lib (a link to /usr/lib) or through further links, so paths it does not
# know are asked again in those forms. "path<TAB>pkg pkg..." lines.
sort -t$'\t' -k2,2 -u "$used" >"$used.unique"
cut -f2 "$used.unique" >"$used.ask"
: >"$used.owners"
for round in as-is lib usr link; do
  [ -s "$used.ask" ] || break
  while read -r p; do
    case $round in
      as-is) q=$p ;;
      lib) q=${p/#\/lib\//\/usr\/lib\/} ;;
      usr) q=${p/#\/usr\/lib\//\/lib\/} ;;
      link) q=$(readlink -f "$p") ;;
    esac
    printf '%s\t%s\n' "$p" "$q"
  done <"$used.ask" >"$used.forms"
  cut -f2 "$used.forms" | xargs -d '\n' dpkg-query -S 2>/dev/null >"$used.dpkg" || true
  # "pkg:arch, pkg2: /path" -> owners by the asked form, then by the original path.
  awk -F'\t' 'NR == FNR { i = index($0, ": /"); if (i == 0) next
                           form = substr($0, i + 2); names = substr($0, 1, i - 1)
                           gsub(/:[a-z0-9]+/, "", names); gsub(/,/, " ", names)
                           owner[form] = names; next }
               ($2 in owner) { print $1 "\t" owner[$2] }' "$used.dpkg" "$used.forms" >>"$used.owners"
  cut -f1 "$used.owners" | sort -u >"$used.known"
  sort -u "$used.ask" | comm -23 - "$used.known" >"$used.next"
  mv "$used.next" "$used.ask"
done

failures=0
checked=$(wc -l <"$used.unique")
while read -r p; do
  what=$(awk -F'\t' -v p="$p" '$2 == p { print $1; exit }' "$used.unique")
  echo "FAIL: $p ($what) belongs to no Debian package"
  failures=$((failures + 1))
done <"$used.ask"
declare -A reported
while IFS=$'\t' read -r p pkgs; do
  ok=0
  for pkg in $pkgs; do
    grep -qx "$pkg" "$used.closure" && ok=1
  done
  [ $ok -eq 1 ] && continue
  failures=$((failures + 1))
  first=${pkgs%% *}
  [ -z "${reported[$first]:-}" ] || continue
  reported[$first]=1
  what=$(awk -F'\t' -v p="$p" '$2 == p { print $1; exit }' "$used.unique")
  echo "FAIL: package $first is not in $(basename "$list") nor a dependency of its packages;"
  echo "      the build needs it for $p ($what)"
done <"$used.owners"

if [ $failures -gt 0 ]; then
  echo "$failures of $checked files come from packages a fresh machine would not have after scripts/setup.sh"
  exit 1
fi
echo "ok: all $checked files the build used come from the packages of $(basename "$list") and their dependencies"
