# Prints the package names of scripts/packages.txt, one a line (comments
# and blank lines left out). Sourced by setup.sh and the package check.
tavex_packages() {
  awk '{ sub(/#.*/, ""); if (NF) print $1 }' "$1"
}
