#!/usr/bin/env bash
# Installs what the station needs to build and test on Debian 12, and only
# what is missing: a machine that has everything does no apt work at all.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-serialport-dev qt6-tools-dev
  libxkbcommon-dev fonts-liberation
  clang clang-14 libclang-rt-14-dev   # the configuration reader's fuzz test
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
