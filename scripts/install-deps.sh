#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, testing and running Quillpost need,
# and only those that are missing, so a prepared machine needs no network.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format clang-tidy ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev libxcb1-dev
  libasio-dev libsqlite3-dev libsodium-dev libssl-dev postgresql libpq-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth unrtf poppler-utils
  qt6-svg-dev help2man man-db file lintian desktop-file-utils appstream systemd gdb
  python3 tin
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

# Another apt may hold the package locks, as a fresh machine's daily upgrade does:
# wait for it, up to this many seconds, rather than fail.
lock_wait=${QUILLPOST_APT_LOCK_WAIT:-900}
[[ $lock_wait =~ ^[0-9]+$ ]] || { echo "install-deps: QUILLPOST_APT_LOCK_WAIT wants seconds" >&2; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# Runs apt-get with these arguments, again every few seconds while it finds a lock
# held (apt-get update never waits for the lists' lock by itself).
apt_get() {
  local waited=0
  until DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "$@" 2> "$errors"; do
    if ! grep -q "Could not get lock" "$errors" || ((waited >= lock_wait)); then
      cat "$errors" >&2
      return 1
    fi
    ((waited > 0)) || echo "Another apt holds the package lock (a daily upgrade?): waiting for it," \
      "at most $lock_wait seconds ..."
    sleep 5
    waited=$((waited + 5))
  done
  cat "$errors" >&2
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
