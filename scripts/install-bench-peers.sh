#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the servers the benchmarks measure the host beside (Debian's inn2, the
# INN 2.7 news server), when missing. The benchmark runs its own throw-away
# instance on loopback, so the system service the package brings is stopped and
# disabled when this script installed it. Fails without harm: the benchmark then
# measures the host alone.
set -euo pipefail

package=inn2
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
[[ "$status" == "install ok installed" ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
# Waits for another apt or dpkg (other builds on the machine) for at most five
# minutes, and gives the whole install fifteen.
apt=(timeout 900 "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive
     apt-get -o DPkg::Lock::Timeout=300 -y -qq)

echo "Installing $package for the benchmarks (a throw-away INN 2.7 to compare with)"
"${apt[@]}" update || true
"${apt[@]}" install --no-install-recommends "$package" ||
  echo "bench: $package is not configured yet; trying again with a mail domain set"

# The package's set-up refuses a host name without a domain (as on most
# containers); the system configuration then names one, and set-up goes on.
status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
if [[ "$status" != "install ok installed" && -f /etc/news/inn.conf ]]; then
  if ! grep -q '^domain:' /etc/news/inn.conf; then
    "${sudo[@]}" sed -i 's/^#domain:.*/domain:                      localdomain/' /etc/news/inn.conf
  fi
  timeout 600 "${sudo[@]}" dpkg --configure "$package"
fi

# The system news server is not what is measured: stop it and keep it from
# starting again, so that it neither holds port 119 nor takes processor time.
if [[ -d /run/systemd/system ]]; then
  "${sudo[@]}" systemctl disable --now inn2.service 2>/dev/null || true
else
  "${sudo[@]}" invoke-rc.d inn2 stop 2>/dev/null || true
  "${sudo[@]}" update-rc.d inn2 disable 2>/dev/null || true
fi
dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'
