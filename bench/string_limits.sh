#!/usr/bin/env bash
# The longest lines that the string space holds, found by bisection on whole
# runs: a database line alone, one right after a line of 10,000 bytes, one
# with a 5,000-byte comment in the record, and the longest comment. The
# README's and the manual page's limits come from here.
#
#   bench/string_limits.sh RELEASE [TAMRIX.COM]
#
# RELEASE is the release build (tamrix); with TAMRIX.COM (make dos) the DOS
# build is measured too, in DOSBox (tests/dos/dosbox_run.sh), about a minute.
set -eu
release=$(cd "${1:?usage: string_limits.sh RELEASE [TAMRIX.COM]}" && pwd)
com=${2:-}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 52-line CR LF drop file with a comment of $1 bytes.
drop_file() {
  local line
  for line in $(seq 1 52); do
    case $line in
      10) printf 'Harold Finch\r\n' ;;
      50) printf '%*s\r\n' "$1" "" | tr ' ' c ;;
      *) printf 'LINE %d\r\n' "$line" ;;
    esac
  done
}

# A database: a line of $1 bytes (none for 0), then one of $2 bytes.
database() {
  [ "$1" -eq 0 ] || { printf '%*s' "$1" "" | tr ' ' y; printf '\r\n'; }
  printf '%*s\r\n' "$2" "" | tr ' ' x
}

# Whether a run with a comment of $2 bytes, a first line of $3 and a second
# of $4 ends without an error report; $1 is posix or dos.
fits() {
  local node=$work/node
  rm -rf "$node"
  mkdir -p "$node/c"
  drop_file "$2" >"$node/c/DOOR.SYS"
  database "$3" "$4" >"$node/c/tamrix.dat"
  if [ "$1" = posix ]; then
    (cd "$node/c" && setsid -w "$release/tamrix" DOOR.SYS </dev/null >OUT.TXT 2>/dev/null) || true
  else
    cp "$com" "$node/c/TAMRIX.COM"
    printf '@echo off\r\nTAMRIX.COM DOOR.SYS >OUT.TXT <NUL\r\n' >"$node/c/RUN.BAT"
    bash "$top/tests/dos/dosbox_run.sh" "$node/c" || true
  fi
  ! grep -q ' in module ' "$node/c/OUT.TXT"
}

# The largest n from $2 to $3 for which `fits $1 ...` holds with n in place of N.
largest() {
  local build=$1 low=$2 high=$3 middle
  shift 3
  while [ "$low" -lt "$high" ]; do
    middle=$(((low + high + 1) / 2))
    if fits "$build" $(sed "s/N/$middle/g" <<<"$*"); then low=$middle; else high=$((middle - 1)); fi
  done
  echo "$low"
}

builds=(posix)
[ -n "$com" ] && builds+=(dos)
printf '%-42s' ""; printf '%10s' "${builds[@]}"; echo
for row in "longest database line|0 0 N|100 32766" \
  "right after a line of 10,000 bytes|0 10000 N|0 32766" \
  "with a 5,000-byte comment|5000 0 N|0 32766" \
  "longest comment|N 0 1|0 32687"; do
  IFS='|' read -r name shape range <<<"$row"
  printf '%-42s' "$name"
  for build in "${builds[@]}"; do
    # shellcheck disable=SC2086
    printf '%10s' "$(largest "$build" $range $shape)"
  done
  echo
done
