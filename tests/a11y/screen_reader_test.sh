#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on the demo host, read over the AT-SPI bus under Xvfb by
# read_windows.py. Run as: xvfb-run -a dbus-run-session -- screen_reader_test.sh SRC BUILD
set -euo pipefail
src=${1:?source dir}
build=${2:?build dir}
launcher=/usr/libexec/at-spi-bus-launcher
if [[ ! -x $launcher ]] || ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  echo "at-spi2-core or python3-pyatspi missing (scripts/install-deps.sh)"
  exit 77
fi
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
setsid "$launcher" --launch-immediately > "$work/bus.log" 2>&1 &
pids+=($!)
# The program finds the accessibility bus whenever it comes; waiting for it here
# (a few seconds at most) only keeps the log in order.
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    > /dev/null 2>&1 && break
  sleep 0.1
done
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" HOME="$work/home" TMPDIR="$work"
mkdir -p "$HOME"
setsid bash "$src/scripts/demo.sh" "$build" reader > "$work/demo.log" 2>&1 < /dev/null &
pids+=($!)
if ! /usr/bin/python3 "$src/tests/a11y/read_windows.py"; then
  echo "--- demo log"; cat "$work/demo.log"
  exit 1
fi
