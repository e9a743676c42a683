#!/usr/bin/env bash
# Opens Quillpost on a demo host: a ready host in a temporary directory, a host
# client profile pointing at its socket, then the program. The host stops and the
# directory goes away when Quillpost exits.
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD_DIR}
host_binary="$build/host/quillpost-host"
program="$build/src/shell/quillpost"
for binary in "$host_binary" "$program"; do
  if [[ ! -x $binary ]]; then
    echo "demo: $binary is missing; build first (make build)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quillpost-demo.XXXXXX")
host_pid=
stop_host() {
  if [[ -n $host_pid ]] && kill -0 "$host_pid" 2>/dev/null; then
    kill -TERM "$host_pid"
    wait "$host_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_host EXIT

data="$work/host"
echo "Preparing a demo host in $data ..."
"$host_binary" demo --data "$data"

# Newsreaders get a plain NNTP listener on a free loopback port.
"$host_binary" serve --data "$data" --nntp 127.0.0.1:0 > "$work/serve.log" &
host_pid=$!
socket="$data/host.sock"
for _ in $(seq 100); do
  [[ -S $socket ]] && grep -q "NNTP on" "$work/serve.log" && break
  kill -0 "$host_pid" 2>/dev/null || { echo "demo: the host did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -S $socket ]] || { echo "demo: the host's socket $socket did not appear" >&2; exit 1; }
cat "$work/serve.log"
nntp_port=$(sed -n 's/^quillpost-host: NNTP on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")

# A private profile and drive, so the demo never touches the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME/hostcli"
cat > "$XDG_CONFIG_HOME/hostcli/profiles.ini" <<PROFILE
[default]
socket=$socket
account=sysop
PROFILE

if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

cat <<INFO

Quillpost signs in as sysop (an editor and system operator) through the host's
local socket; editor may write articles, reader only reads. The passwords above
are for signing in over TCP: the demo host serves no Quillpost clients there
(serve --listen does), but newsreaders on port ${nntp_port:-?} of 127.0.0.1, e.g.
  tin -r -g 127.0.0.1 -p ${nntp_port:-?} -A      (user reader and its password)
The demo host goes away when Quillpost exits.
INFO

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Quillpost under xvfb-run, so its window is not visible."
  echo "Close it with Ctrl+C."
  xvfb-run -a "$program" || true
else
  "$program" || true
fi
