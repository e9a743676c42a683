#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opens Quillpost on a demo host: a ready host in a temporary directory, a host
# client profile pointing at its socket, then the program. The host stops and the
# directory goes away when Quillpost exits.
#
#   scripts/demo.sh BUILD_DIR [ROLE]    ROLE: sysop (the default), editor or reader
set -euo pipefail

build=${1:?usage: scripts/demo.sh BUILD_DIR [sysop|editor|reader]}
role=${2:-sysop}
case $role in
  sysop) role_text="The sysop is an editor who may also change or delete every article." ;;
  editor) role_text="An editor writes articles, and changes and deletes its own." ;;
  reader) role_text="A reader reads, prints and downloads." ;;
  *)
    echo "demo: ROLE must be sysop, editor or reader, not '$role'" >&2
    exit 1
    ;;
esac
host_binary="$build/host/quillpost-host"
program=${QUILLPOST_DEMO_PROGRAM:-"$build/src/shell/quillpost"}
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
# Its own summary ends with how to serve it, which this script does: the users and
# passwords are told below, with what they are for.
if ! "$host_binary" demo --data "$data" --as "$role" > "$work/demo.txt"; then
  cat "$work/demo.txt"
  exit 1
fi

# Newsreaders get a plain NNTP listener on a free loopback port. The host's log
# (its start, and why it refused something) shows on this terminal.
"$host_binary" serve --data "$data" --nntp 127.0.0.1:0 > >(tee "$work/serve.log") 2>&1 &
host_pid=$!
socket="$data/host.sock"
for _ in $(seq 100); do
  [[ -S $socket ]] && grep -q "NNTP on" "$work/serve.log" && break
  kill -0 "$host_pid" 2>/dev/null || { echo "demo: the host did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -S $socket ]] || { echo "demo: the host's socket $socket did not appear" >&2; exit 1; }
nntp_port=$(sed -n 's/^quillpost-host: NNTP on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/serve.log")

# A private profile, drive and documents folder (where Print without a printer
# saves its PDF files), so the demo never touches the user's own.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
documents="$work/Documents"
mkdir -p "$XDG_CONFIG_HOME/hostcli" "$documents"
cat > "$XDG_CONFIG_HOME/hostcli/profiles.ini" <<PROFILE
[default]
socket=$socket
account=$role
PROFILE
echo "XDG_DOCUMENTS_DIR=\"$documents\"" > "$XDG_CONFIG_HOME/user-dirs.dirs"

if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# "  NAME (ROLES)  password PASSWORD ..." lines of demo's summary.
passwords=$(sed -n 's/^  \([a-z]*\) (\([^)]*\))  password \([^ ]*\).*/    \1\t\3\t(\2)/p' \
  "$work/demo.txt" | expand -t 12,30)
cat <<INFO

Quillpost signs in as $role through the host's local socket: the host maps you,
the OS user $(id -un), to that account, so no password is asked.
$role_text
Another role: make demo ROLE=sysop, make demo ROLE=editor or make demo ROLE=reader.

Newsreaders sign in over NNTP on 127.0.0.1, port ${nntp_port:-?}, with these users:
$passwords
  e.g.  tin -r -g 127.0.0.1 -p ${nntp_port:-?} -A
Without a printer, Print saves its PDF files in $documents.
The demo host and its folder go away when Quillpost exits.
INFO

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "No display found: running Quillpost under xvfb-run, so its window is not visible."
  echo "Close it with Ctrl+C."
  xvfb-run -a "$program" || true
else
  "$program" || true
fi
