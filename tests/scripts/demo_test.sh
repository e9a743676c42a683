#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/demo.sh with each role: the program it opens finds a profile signing in as
# that role on the demo host, which serves it; a documents folder inside the demo's
# own; and the script says only what is true. The demo's folder goes with it.
#   demo_test.sh DEMO_SCRIPT BUILD_DIR
set -uo pipefail
demo=$1
build=$2
host="$build/host/quillpost-host"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL ($role): $*" >&2
  failures=$((failures + 1))
}

# In place of Quillpost: notes its profile, its documents folder and what the
# host answers the OS user who signs in as the profile's account.
probe="$scratch/probe.sh"
cat > "$probe" <<PROBE
#!/usr/bin/env bash
profile="\$XDG_CONFIG_HOME/hostcli/profiles.ini"
socket=\$(sed -n 's/^socket=//p' "\$profile")
account=\$(sed -n 's/^account=//p' "\$profile")
{
  echo "account=\$account"
  echo "documents=\$(sed -n 's/^XDG_DOCUMENTS_DIR="\\(.*\\)"$/\\1/p' "\$XDG_CONFIG_HOME/user-dirs.dirs")"
  echo "editor=\$("$host" call --data "\$(dirname "\$socket")" --as "\$account" sau:iseditor)"
  echo "sysop=\$("$host" call --data "\$(dirname "\$socket")" --as "\$account" sau:hassysop)"
} > "$scratch/seen"
PROBE
chmod +x "$probe"

for case in "sysop Yes Sysop" "editor Yes No" "reader No No"; do
  read -r role editor sysop <<<"$case"
  rm -f "$scratch/seen"
  args=("$build")
  [[ $role == sysop ]] || args+=("$role")  # sysop is the default
  output=$(QUILLPOST_DEMO_PROGRAM="$probe" DISPLAY=:0 TMPDIR="$scratch" timeout 120 bash "$demo" "${args[@]}" 2>&1)
  status=$?
  [[ $status -eq 0 ]] || fail "the script ended with $status: $output"
  [[ -f $scratch/seen ]] || { fail "the program was not started: $output"; continue; }
  grep -qx "account=$role" "$scratch/seen" || fail "the profile's account: $(cat "$scratch/seen")"
  grep -qx "editor=$editor" "$scratch/seen" || fail "iseditor: $(cat "$scratch/seen")"
  grep -qx "sysop=$sysop" "$scratch/seen" || fail "hassysop: $(cat "$scratch/seen")"
  documents=$(sed -n 's/^documents=//p' "$scratch/seen")
  [[ $documents == "$scratch"/quillpost-demo.*/Documents ]] || fail "documents folder $documents"
  grep -qF "Print saves its PDF files in $documents" <<<"$output" || fail "no PDF folder: $output"
  grep -q "^Quillpost signs in as $role " <<<"$output" || fail "no role: $output"
  for user in sysop editor reader; do
    grep -Eq "^ +$user +[a-z0-9]{14} " <<<"$output" || fail "no password of $user: $output"
  done
  for untrue in "Serve it with" "TLS certificate" "QLocalSocket"; do
    grep -qF "$untrue" <<<"$output" && fail "says \"$untrue\": $output"
  done
  leftovers=$(find "$scratch" -maxdepth 1 -name 'quillpost-demo.*')
  [[ -z $leftovers ]] || fail "left behind: $leftovers"
done

role=bogus
output=$(QUILLPOST_DEMO_PROGRAM="$probe" DISPLAY=:0 TMPDIR="$scratch" timeout 120 bash "$demo" "$build" bogus 2>&1) &&
  fail "a bad role was taken"
grep -qF "ROLE must be sysop, editor or reader" <<<"$output" || fail "bad role: $output"

[[ $failures -eq 0 ]] && echo "demo script: all roles as told"
exit $((failures > 0))
