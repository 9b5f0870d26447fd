#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent and non-interactive:
# apt-get runs only when a package is missing, and `apt-get update` then runs once.
set -euo pipefail

PACKAGES=(
  # build and test
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  # shared library and services
  zlib1g-dev libssl-dev libncurses-dev
  # database: client library, headers, embedded engine and tools (gfix, isql-fb)
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # desktop monitor and vector engine
  qt6-base-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  # the desktop monitor's alarm page window
  qt6-webengine-dev
  libjpeg62-turbo-dev fonts-liberation fonts-dejavu-core
  libemf2svg-dev libwmf-dev
  # test helpers: pseudo-terminals, dropping privileges, tmux for the menu
  util-linux procps tmux python3
  # desktop monitor tray test: a virtual X display with a tray host (and the
  # X client library the test asks for the host's selection with)
  xvfb trayer libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
