#!/usr/bin/env bash
# Installs, only when missing, every Debian package that the build, the tests (the sanitizer build
# is clang's, with its sanitizer runtimes), the benchmarks and the screenshots and the walk-through
# (a virtual X server: xvfb-run needs xauth; xdotool plays the user's keys and clicks) need. The
# credential store's test runs gnome-keyring on a private session bus of its own.
# Safe to run again: it does nothing when everything is present. With package names as arguments
# it installs those instead, the same way (tools/compare-peers.sh brings in its peers so).
set -euo pipefail

packages=("$@")
[ $# -gt 0 ] || packages=(
  cmake make ninja-build g++ pkg-config ccache clang-format
  clang libclang-rt-14-dev
  qtbase5-dev qtbase5-dev-tools
  libboost-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  libjpeg-dev libtiff-dev
  libexempi-dev zlib1g-dev libexpat1-dev
  liblcms2-dev
  libsecret-1-dev gnome-keyring dbus-daemon
  xvfb xauth xdotool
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

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
