#!/usr/bin/env bash
# Installs every Debian package Kelvo needs to build, test and run.
# Idempotent: does nothing (and prints nothing) when all packages are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins xvfb libzint-dev libzbar-dev libcups2-dev fonts-liberation
  cups printer-driver-cups-pdf poppler-utils zbar-tools
  file lintian bash-completion
  libsqlite3-dev libpq-dev postgresql
  locales
  libcpp-httplib-dev libjs-chart.js chromium nlohmann-json3-dev
  iproute2 nftables openssl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node for the floor page's browser tests (npm ci in the tests; any Node with npm will do).
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq >/dev/null
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The line PCs run ru_RU.UTF-8 (a decimal comma); the tests run the window
# and kelvo-cli under it and fail without it.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  echo "Generating the locale ru_RU.UTF-8" >&2
  # Listed in /etc/locale.gen it survives the next locale-gen of the system.
  if [ -f /etc/locale.gen ] && grep -q '^# *ru_RU.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
  fi
fi
