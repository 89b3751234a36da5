#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (run as root or with sudo).
set -euo pipefail
pkgs=(cmake g++ make googletest libgtest-dev libbenchmark-dev g++-powerpc-linux-gnu binutils-powerpc-linux-gnu qemu-user
      zlib1g-dev libfec-dev libboost-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
