#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages that `make package` built in BUILD/packages: their
# contents and fields (the debug-symbols packages' too), the desktop entry, metainfo, systemd unit and man pages,
# lintian, and then installs both into a throw-away root (dpkg --root, maintainer
# scripts included) and runs the installed binaries from there: --help, the help
# viewer reading the installed help, and a host init/serve/call round trip; then
# upgrades over a host on SQLite and over one on PostgreSQL, each left as it was.
# The service's enable links are checked in the root (through an upgrade, a
# removal and a purge), and the maintainer scripts' calls to start, restart and
# stop it in a mount namespace that looks as if systemd ran.
# Needs root (dpkg --root, and running the host as the package's system user).
set -euo pipefail

if [[ $(id -u) != 0 ]]; then
    echo "package-test: run as root (dpkg --root, and the host run as the system user)" >&2
    exit 2
fi
build=$(realpath "$1")
source=$(realpath "$(dirname "$0")/../..")
upstream=$(sed -n 's/^project(Quillpost VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
revision=$(sed -n 's/^set(debian_revision \([0-9]*\))$/\1/p' "$source/packaging/CMakeLists.txt")
version=$upstream-$revision
program_deb=$build/packages/quillpost_${version}_amd64.deb
host_deb=$build/packages/quillpost-host_${version}_amd64.deb
program_ddeb=$build/packages/quillpost-dbgsym_${version}_amd64.ddeb
host_ddeb=$build/packages/quillpost-host-dbgsym_${version}_amd64.ddeb
work=$(mktemp -d)
server=
pg_bin=
cleanup() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null || true
    [[ -n "$pg_bin" ]] && as_postgres "$pg_bin/pg_ctl" -D "$work/pg/data" -m immediate stop \
        > /dev/null 2>&1 || true
    rm -rf "$work"
}
as_postgres() { setpriv --reuid=postgres --regid=postgres --clear-groups "$@"; }
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() {  # check WHAT COMMAND...: runs the command, a failure is reported
    local what=$1
    shift
    "$@" > "$work/out" 2>&1 || { fail "$what"; sed 's/^/    /' "$work/out" >&2; }
}

# ---- contents: every file where it belongs, and nothing else -----------------
files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
{
    printf '%s\n' usr/bin/quillpost usr/share/applications/quillpost.desktop \
        usr/share/metainfo/org.quillpost.quillpost.metainfo.xml \
        usr/share/icons/hicolor/scalable/apps/quillpost.svg usr/share/man/man1/quillpost.1.gz \
        usr/share/doc/quillpost/copyright usr/share/doc/quillpost/changelog.Debian.gz \
        usr/share/lintian/overrides/quillpost
    for size in 16 32 48 64 128 256; do
        echo "usr/share/icons/hicolor/${size}x${size}/apps/quillpost.png"
    done
    (cd "$source/help" && find . -type f | sed 's|^\./|usr/share/quillpost/help/|')
} | sort > "$work/program.expected"
printf '%s\n' usr/bin/quillpost-host lib/systemd/system/quillpost-host.service etc/quillpost/host.conf \
    usr/lib/sysusers.d/quillpost-host.conf usr/share/man/man1/quillpost-host.1.gz \
    usr/share/man/man5/quillpost-host.conf.5.gz \
    usr/share/doc/quillpost-host/copyright usr/share/doc/quillpost-host/changelog.Debian.gz \
    usr/share/lintian/overrides/quillpost-host | sort > "$work/host.expected"
check "quillpost holds exactly its files" diff "$work/program.expected" <(files_of "$program_deb")
check "quillpost-host holds exactly its files" diff "$work/host.expected" <(files_of "$host_deb")
# A debug-symbols package holds the debug file of its package's binary, named by
# that binary's build ID, and the link to that package's documentation.
build_id() {  # build_id DEB PATH
    dpkg-deb --fsys-tarfile "$1" | tar -xOf - "./$2" > "$work/binary"
    readelf -n "$work/binary" | sed -n 's/^ *Build ID: //p'
}
for pair in "quillpost $program_deb $program_ddeb" "quillpost-host $host_deb $host_ddeb"; do
    read -r name deb ddeb <<< "$pair"
    id=$(build_id "$deb" "usr/bin/$name")
    [[ -n "$id" ]] || fail "usr/bin/$name has no build ID"
    printf '%s\n' "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "usr/share/doc/$name-dbgsym" |
        sort > "$work/dbgsym.expected"
    check "$name-dbgsym holds exactly the debug file of $name" \
        diff "$work/dbgsym.expected" <(files_of "$ddeb")
done

# ---- fields: the project's version, dependencies found from the binaries -----
field() { dpkg-deb -f "$1" "$2"; }
[[ $revision =~ ^[0-9]+$ ]] || fail "packaging/CMakeLists.txt sets no Debian revision"
for deb in "$program_deb" "$host_deb" "$program_ddeb" "$host_ddeb"; do
    [[ $(field "$deb" Version) == "$version" ]] || fail "$(basename "$deb") has version $(field "$deb" Version), not $version"
done
for name in quillpost quillpost-host; do
    ddeb=$build/packages/$name-dbgsym_${version}_amd64.ddeb
    [[ $(field "$ddeb" Depends) == "$name (= $version)" ]] ||
        fail "$name-dbgsym depends on '$(field "$ddeb" Depends)', not on $name (= $version)"
done
for lib in libqt6widgets6 libqt6network6 libqt6printsupport6 libstdc++6; do
    [[ $(field "$program_deb" Depends) == *"$lib "* ]] || fail "quillpost does not depend on $lib"
done
for lib in libsqlite3-0 libsodium23 libssl3; do
    [[ $(field "$host_deb" Depends) == *"$lib "* ]] || fail "quillpost-host does not depend on $lib"
done
[[ $(field "$host_deb" Depends) != *libqt6* ]] || fail "quillpost-host depends on Qt"

# ---- a throw-away root with both packages installed, scripts and all ---------
root=$work/root
mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
chmod 755 "$work"
install_packages() {
    dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null \
        -i "$program_deb" "$host_deb" "$program_ddeb" "$host_ddeb" > "$work/dpkg.log" 2>&1 ||
        { fail "dpkg --root -i"; cat "$work/dpkg.log" >&2; exit 1; }
}
install_packages
data=$root/var/lib/quillpost

# ---- desktop entry, metainfo, icons, unit, man pages -------------------------
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/quillpost.desktop"
check "appstreamcli validate" appstreamcli validate --no-net \
    "$root/usr/share/metainfo/org.quillpost.quillpost.metainfo.xml"
for size in 16 32 48 64 128 256; do
    file "$root/usr/share/icons/hicolor/${size}x${size}/apps/quillpost.png" |
        grep -q "PNG image data, $size x $size" || fail "the ${size}px icon is not a ${size}x${size} PNG"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/quillpost.svg" || fail "no scalable icon"
# verify needs the command it names to exist: the same unit, pointed into the root.
unit=$root/lib/systemd/system/quillpost-host.service
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" > "$work/quillpost-host.service"
check "systemd-analyze verify" systemd-analyze verify --man=no "$work/quillpost-host.service"
check "systemd-analyze security (exposure at most 2.0)" \
    systemd-analyze security --offline=yes --threshold=20 "$work/quillpost-host.service"
# The README's drop-in for `systemctl edit`, read after the unit as systemd reads a
# drop-in: its blank ExecStart= clears the packaged command, which systemd checks.
mkdir -p "$work/edited"
{
    cat "$work/quillpost-host.service"
    sed -n '/^\[Service\]$/,/^```$/p' "$source/README.md" | sed '$d' |
        sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|"
} > "$work/edited/quillpost-host.service"
grep -qx 'ExecStart=' "$work/edited/quillpost-host.service" || fail "the README shows no systemctl edit drop-in"
check "systemd-analyze verify (the README's drop-in)" \
    systemd-analyze verify --man=no "$work/edited/quillpost-host.service"
check "lintian" lintian --fail-on error,warning "$program_deb" "$host_deb" "$program_ddeb" "$host_ddeb"
man_page() { zcat "$root/usr/share/man/man1/$1.1.gz" | MANWIDTH=200 man -l - 2>/dev/null; }
man_page quillpost-host > "$work/host.man"
# Every command, those of a group (user, class, key, article) each on its own.
"$root/usr/bin/quillpost-host" --help | sed -n '/^Commands:/,/^$/p' |
    sed -n 's/^  \([a-z]\+\).*/\1/p' | sort -u | while read -r word; do
        group=$("$root/usr/bin/quillpost-host" "$word" --help |
            sed -n "s/^  quillpost-host \($word [a-z]\+\).*/\1/p")
        echo "${group:-$word}"
    done > "$work/commands"
[[ -s "$work/commands" ]] || fail "quillpost-host --help lists no commands"
# Each command's whole usage (all its lines) heads an entry of its own.
squeeze() { sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | tr -s ' '; }
squeeze < "$work/host.man" > "$work/host.lines"
while read -r command; do
    usage=$("$root/usr/bin/quillpost-host" $command --help | sed '/^$/,$d' |
        sed 's/^Usage: quillpost-host //' | tr -s ' \n' ' ' | squeeze)
    grep -qxF -- "$usage" "$work/host.lines" || fail "the man page has no entry '$usage'"
done < "$work/commands"
for section in "EXIT STATUS" SIGNALS FILES ENVIRONMENT; do
    grep -qx "$section" "$work/host.man" || fail "quillpost-host(1) has no section $section"
done
grep -qx '\[Service\]' "$work/host.lines" && grep -qx 'ExecStart=' "$work/host.lines" ||
    fail "quillpost-host(1) shows no systemctl edit drop-in that clears ExecStart"
for variable in PGPASSFILE PGPASSWORD; do
    grep -q "^ *$variable\$" "$work/host.man" || fail "quillpost-host(1) does not explain $variable"
done
# Every setting the host reads heads an entry of quillpost-host.conf(5).
zcat "$root/usr/share/man/man5/quillpost-host.conf.5.gz" | MANWIDTH=200 man -l - 2>/dev/null |
    squeeze > "$work/conf.lines"
sed -n 's/^    {"\([a-z_]*\)",.*/\1/p' "$source/host/service/DataDir.cpp" > "$work/settings"
[[ -s "$work/settings" ]] || fail "no settings found in the host's parser"
while read -r setting; do
    grep -q "^$setting\( \|$\)" "$work/conf.lines" ||
        fail "quillpost-host.conf(5) has no entry for the setting $setting"
done < "$work/settings"
for option in --help --version; do
    man_page quillpost | grep -q -- "$option" || fail "quillpost(1) lacks $option"
done
man_page quillpost | grep -q 'hostcli/profiles.ini' || fail "quillpost(1) does not name the profile file"

# ---- the installed binaries ---------------------------------------------------
"$root/usr/bin/quillpost" --help | grep -q '^Usage: quillpost' || fail "quillpost --help"
[[ $("$root/usr/bin/quillpost" --version) == "quillpost $upstream" ]] || fail "quillpost --version"
"$root/usr/bin/quillpost-host" --help | grep -q '^Usage: quillpost-host' || fail "quillpost-host --help"
# gdb finds the installed binaries' functions and source lines in the installed
# debug symbols, by build ID.
for function in "quillpost MdiMain::load" "quillpost-host host::runCli"; do
    read -r name symbol <<< "$function"
    gdb -batch -nx -iex "set debug-file-directory $root/usr/lib/debug" \
        -ex "info line $symbol" "$root/usr/bin/$name" 2>&1 | grep -q '^Line [0-9]* of ".*\.cpp"' ||
        fail "gdb finds no source line of $symbol in $name's debug symbols"
done

# The program's help is found under its prefix: a check beside the installed
# program opens it as the program does.
cp "$build/tests/package/quillpost-help-check" "$root/usr/bin/"
env -u QUILLPOST_HELP_DIR QT_QPA_PLATFORM=offscreen "$root/usr/bin/quillpost-help-check" \
    > "$work/help" 2> "$work/help.err" || fail "the installed program shows no help topic: $(cat "$work/help.err")"
[[ $(head -1 "$work/help") == "$root/usr/share/quillpost/help" ]] ||
    fail "the installed program reads its help from $(head -1 "$work/help")"

# ---- the system user and the host the postinst made, once ---------------------
grep -q '^quillpost:' "$root/etc/passwd" || fail "no user quillpost"
grep -q '^quillpost:' "$root/etc/group" || fail "no group quillpost"
ids=$(grep '^quillpost:' "$root/etc/passwd" | cut -d: -f3,4)
uid=${ids%:*}
gid=${ids#*:}
[[ $(stat -c %u "$data/quillpost.db" 2>/dev/null) == "$uid" ]] ||
    fail "$data/quillpost.db is missing or not owned by quillpost"
before=$(sha256sum "$data/tls/cert.pem" | cut -d' ' -f1)
# ---- the service enabled as Debian's servers are, seen in its links -----------
# deb-systemd-helper works on DPKG_ROOT: the links are made in the root, and its
# record of them in the root's /var/lib/systemd.
wants=$root/etc/systemd/system/multi-user.target.wants/quillpost-host.service
helper_state=$root/var/lib/systemd/deb-systemd-helper-enabled
[[ $(readlink "$wants") == /lib/systemd/system/quillpost-host.service ]] ||
    fail "installing did not enable quillpost-host.service in multi-user.target"
[[ -e "$helper_state/quillpost-host.service.dsh-also" ]] ||
    fail "deb-systemd-helper keeps no record of the service's links"
# The operator's disable outlives an upgrade, and so do the operator's settings.
check "systemctl --root disable" systemctl --root="$root" disable quillpost-host.service
site=$root/etc/quillpost
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Conffiles}' quillpost-host |
    grep -q '^ /etc/quillpost/host.conf ' || fail "/etc/quillpost/host.conf is not a conffile"
[[ -d "$site/conf.d" ]] || fail "no /etc/quillpost/conf.d for drop-ins"
echo 'default_days = 21' >> "$site/host.conf"

install_packages  # again: an upgrade must neither add a user nor make a new host
[[ $(grep -c '^quillpost:' "$root/etc/passwd") == 1 ]] || fail "a second install added the user again"
[[ $(sha256sum "$data/tls/cert.pem" | cut -d' ' -f1) == "$before" ]] ||
    fail "a second install made a new host"
[[ ! -e "$wants" && ! -L "$wants" ]] || fail "an upgrade enabled the service the operator had disabled"
grep -qx 'default_days = 21' "$site/host.conf" || fail "an upgrade undid the operator's change to host.conf"
check "systemctl --root enable" systemctl --root="$root" enable quillpost-host.service

# ---- start, restart and stop, as the maintainer scripts ask systemd ----------
# Each installed script runs where systemd seems to run: in a mount namespace of
# its own, with /run/systemd/system there and the root's /etc, /var, units and
# sysusers.d in place of the machine's, and with a systemctl and deb-systemd-invoke that only
# note their calls.
stubs=$work/stubs
mkdir -p "$stubs"
for tool in systemctl deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$work/calls" > "$stubs/$tool"
    chmod 755 "$stubs/$tool"
done
cp "$root"/var/lib/dpkg/info/quillpost-host.{postinst,prerm,postrm} "$stubs/"
run_as_under_systemd() {  # run_as_under_systemd SCRIPT ARGS...
    : > "$work/calls"
    unshare --mount --propagation private sh -ec '
        root=$1 stubs=$2 script=$3
        shift 3
        mount -t tmpfs tmpfs /run
        mkdir -p /run/systemd/system
        mount --bind "$root/etc" /etc
        mount --bind "$root/var" /var
        mount --bind "$root/lib/systemd/system" /lib/systemd/system
        mount --bind "$root/usr/lib/sysusers.d" /usr/lib/sysusers.d
        PATH=$stubs:$PATH DPKG_MAINTSCRIPT_PACKAGE=quillpost-host \
            DPKG_MAINTSCRIPT_NAME=$script "$stubs/quillpost-host.$script" "$@"' \
        sh "$root" "$stubs" "$@" > "$work/script.log" 2>&1 ||
        { fail "$* ended with an error"; cat "$work/script.log" >&2; }
}
# SCRIPT ARGUMENTS | what deb-systemd-invoke is asked ('-': nothing)
while IFS='|' read -r script_args expected; do
    run_as_under_systemd $script_args
    invoked=$(sed -n 's/^deb-systemd-invoke //p' "$work/calls" | paste -sd ';')
    [[ "${invoked:--}" == "$expected" ]] ||
        fail "$script_args asked deb-systemd-invoke '${invoked:--}', not '$expected'"
    case $script_args in
    "postinst configure"* | "postrm remove")
        grep -qx 'systemctl --system daemon-reload' "$work/calls" ||
            fail "$script_args did not reload systemd's units"
        ;;
    esac
done <<'CASES'
postinst configure|start quillpost-host.service
postinst configure 2.0|restart quillpost-host.service
prerm upgrade 2.0|-
prerm remove|stop quillpost-host.service
postrm remove|-
CASES

# ---- serve/call from the installed paths, as the service runs it --------------
as_host() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }
host_bin=$root/usr/bin/quillpost-host
run_dir=$root/run/quillpost
install -d -o "$uid" -g "$gid" -m 0750 "$run_dir"
round_trip() {  # round_trip BACKEND: an account, serve, a call over the socket, SIGTERM
    local backend=$1
    check "user add ($backend)" as_host "$host_bin" user add anna --editor --data "$data"
    setpriv --reuid="$uid" --regid="$gid" --clear-groups \
        "$host_bin" serve --data "$data" --socket "$run_dir/host.sock" > "$work/serve.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [[ -S "$run_dir/host.sock" ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    [[ -S "$run_dir/host.sock" ]] ||
        { fail "serve made no socket in $run_dir ($backend)"; cat "$work/serve.log" >&2; }
    reply=$(as_host "$host_bin" call --data "$data" --socket "$run_dir/host.sock" --as anna \
        sau:iseditor 2>&1) || true
    [[ "$reply" == Yes ]] || fail "call over the installed socket answered '$reply' ($backend)"
    # What the serving host keeps in its directory, by the names the man page uses.
    (cd "$data" && find . -mindepth 1 ! -type d) |
        sed -e 's|^\./||' -e 's|^attachments/article-[0-9]*$|attachments/article-ID|' \
            -e 's|^attachments/\.incoming-.*|attachments/.incoming-XXXXXX|' >> "$work/kept"
    kill -TERM "$server"
    status=0
    wait "$server" || status=$?
    server=
    [[ $status == 0 ]] || fail "serve ended SIGTERM with status $status ($backend)"
    [[ ! -e "$run_dir/host.sock" ]] || fail "serve left its socket behind ($backend)"
}
round_trip SQLite

# ---- the service's own command line, on the installed /etc/quillpost ----------
# In a mount namespace with the root's /etc and /var in place: serve as the unit
# starts it, and call with neither --data nor --config, so both find the host
# and its socket through /etc/quillpost/host.conf; a drop-in wins over it.
echo 'default_days = 22' > "$site/conf.d/50-check.conf"
exec_start=$(sed -n "s|^ExecStart=/usr/bin/|$root/usr/bin/|p" "$unit")
unshare --mount --propagation private bash -c '
    root=$1 uid=$2 gid=$3 exec_start=$4 out=$5
    mount -t tmpfs tmpfs /run
    install -d -o "$uid" -g "$gid" -m 0750 /run/quillpost
    mount --bind "$root/etc" /etc
    mount --bind "$root/var" /var
    as_host() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }
    # Not through the function: $! is then the host itself.
    setpriv --reuid="$uid" --regid="$gid" --clear-groups $exec_start > "$out/service.log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        [[ -S /run/quillpost/host.sock ]] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    as_host "$root/usr/bin/quillpost-host" call --as anna sau:defaultdays > "$out/service.reply" 2>&1
    kill -TERM "$server"
    status=0
    wait "$server" || status=$?
    echo "$status" > "$out/service.status"
' bash "$root" "$uid" "$gid" "$exec_start" "$work"
[[ $(cat "$work/service.reply") == 22 ]] ||
    fail "the service's host answered '$(cat "$work/service.reply")', not the drop-in's 22: $(cat "$work/service.log")"
[[ $(cat "$work/service.status") == 0 ]] || fail "the service's command ended with $(cat "$work/service.status")"
rm "$site/conf.d/50-check.conf"

# ---- an upgrade of a host on PostgreSQL leaves it as it is, and it serves -----
# Such a host has host.conf naming its database, and no quillpost.db.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
install -d -o postgres -g postgres -m 0755 "$work/pg"
as_postgres "$pg_bin/initdb" -D "$work/pg/data" -U quillpost_admin --auth=trust > "$work/pg.log" 2>&1 ||
    { fail "initdb"; cat "$work/pg.log" >&2; }
as_postgres "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/server.log" -w \
    -o "-c listen_addresses='' -k $work/pg" start > "$work/pg.log" 2>&1 ||
    { fail "the PostgreSQL server did not start"; cat "$work/pg.log" >&2; }
as_postgres "$pg_bin/createdb" -h "$work/pg" -U quillpost_admin quillpost > "$work/pg.log" 2>&1 ||
    { fail "createdb"; cat "$work/pg.log" >&2; }
mv "$data" "$data.sqlite"
install -d -o "$uid" -g "$gid" -m 0711 "$data"
check "init --database" as_host "$host_bin" init --data "$data" \
    --database "host=$work/pg dbname=quillpost user=quillpost_admin"
before=$(sha256sum "$data/tls/cert.pem" | cut -d' ' -f1)
install_packages  # the upgrade: postinst must see the host there
[[ $(sha256sum "$data/tls/cert.pem" | cut -d' ' -f1) == "$before" ]] ||
    fail "an upgrade made a new host over the PostgreSQL one"
[[ ! -e "$data/quillpost.db" ]] || fail "an upgrade made a SQLite database beside the PostgreSQL host"
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev}' quillpost-host) == "ii " ]] ||
    fail "quillpost-host is not configured after the upgrade"
round_trip PostgreSQL
sort -u "$work/kept" | while read -r kept; do
    grep -qF "DIR/$kept" "$work/host.man" || fail "quillpost-host(1) names no file $kept under FILES"
done

# ---- removal leaves the links, purge takes them; the host's data stays --------
remove_host() {  # remove_host -r|-P
    dpkg --root="$root" --force-script-chrootless --log=/dev/null "$1" \
        quillpost-host-dbgsym quillpost-host \
        > "$work/dpkg.log" 2>&1 || { fail "dpkg --root $1"; cat "$work/dpkg.log" >&2; }
}
remove_host -r
[[ -L "$wants" ]] || fail "removing the package (not purging) took the enable link"
remove_host -P
[[ ! -e "$wants" && ! -L "$wants" ]] || fail "purging left the enable link $wants"
[[ ! -e "$helper_state/quillpost-host.service.dsh-also" ]] ||
    fail "purging left deb-systemd-helper's record of the links"
[[ -e "$data/host.conf" ]] || fail "purging removed the host's data"
grep -q '^quillpost:' "$root/etc/passwd" || fail "purging removed the user quillpost"

if ((failures > 0)); then
    echo "package-test: $failures check(s) failed" >&2
    exit 1
fi
echo "package-test: both packages pass"
