#!/usr/bin/env bash
# Makes sure that the packages make demo or make test needs are here, as
# tools/packages.txt lists them. Run as root where apt-get is, it installs the
# missing ones (without questions, standard input or not); otherwise it
# prints the apt-get line that would and fails. Silent when all are here.
# A package that brings a service (glusterfs-server's glusterd) is installed
# with the service left stopped and disabled: the tests start their own.
#
#   tools/ensure_packages.sh demo|test [LIST]
#
# POLICY_RC_D names the file through which invoke-rc.d asks whether it may
# start a service (/usr/sbin/policy-rc.d; its test uses one of its own).
set -eu
usage="usage: ensure_packages.sh demo|test [LIST]"
target=${1:?$usage}
list=${2:-$(dirname "${BASH_SOURCE[0]}")/packages.txt}
case $target in
  demo | test) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ -r "$list" ] || { echo "ensure_packages.sh: cannot read $list" >&2; exit 2; }

# The system's tools (mkfs.ext4, losetup) lie in sbin, which a user's PATH may lack.
search_path=$PATH:/usr/local/sbin:/usr/sbin:/sbin

# What of the package is not found; nothing when it is here.
absent() {
  local package=$1 check
  shift
  if [ $# -eq 0 ]; then
    [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" = "install ok installed" ] ||
      echo "not installed"
    return
  fi
  for check; do
    case $check in
      /*) [ -e "$check" ] || echo "no $check" ;;
      *) PATH=$search_path command -v "$check" >/dev/null || echo "no $check" ;;
    esac
  done
}

# The missing packages, one a line: "NAME: what is not found".
missing() {
  local package needed checks what
  while read -r package needed checks; do
    case $package in '' | '#'*) continue ;; esac
    [ "$target" = test ] || [ "$needed" = demo ] || continue
    # shellcheck disable=SC2086
    what=$(absent "$package" $checks | sed ':a;N;s/\n/, /;ta')
    [ -z "$what" ] || echo "$package: $what"
  done <"$list"
}

found=$(missing)
[ -n "$found" ] || exit 0
packages=$(cut -d : -f 1 <<<"$found" | tr '\n' ' ')
packages=${packages% }

# While the packages are installed no service may start: where the machine
# has no policy of its own, one that forbids it (exit 101) stands for the
# install. Afterwards the services of every package it brought (theirs and
# their dependencies') are disabled where systemd can be told.
policy=${POLICY_RC_D:-/usr/sbin/policy-rc.d}
forbid_services() {
  [ -e "$policy" ] && return
  printf '#!/bin/sh\n# tools/ensure_packages.sh: no service starts while it installs\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
}
installed_packages() { dpkg-query -W -f='${db:Status-Status} ${Package}\n' 2>/dev/null | sed -n 's/^installed //p' | sort; }
disable_services() {
  local before=$1 unit
  command -v systemctl >/dev/null || return 0
  comm -13 <(echo "$before") <(installed_packages) | while read -r package; do
    dpkg-query -L "$package" 2>/dev/null |
      sed -nE 's|^/(usr/)?lib/systemd/system/([^/]+\.service)$|\2|p'
  done | sort -u | while read -r unit; do
    systemctl disable "$unit" </dev/null
  done
}

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "make $target: installing $packages"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null
  forbid_services
  before=$(installed_packages)
  # shellcheck disable=SC2086
  apt-get install -y --no-install-recommends $packages </dev/null
  disable_services "$before"
  found=$(missing)
  [ -n "$found" ] || exit 0
  echo "make $target: still missing after apt-get install:" >&2
  sed 's/^/  /' <<<"$found" >&2
  exit 1
fi

sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo "
echo "make $target needs packages that are missing here; install them with:" >&2
echo "  ${sudo}apt-get install --no-install-recommends $packages" >&2
exit 1
