#!/usr/bin/env bash
# The built program with standard output redirected to a file: the file holds
# the banner's lines, each ended by CR LF, and nothing else. The drop file's
# caller name (line 10) is empty, so the run ends after the banner.
set -u
binary=${TAMRIX_BINARY:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL $*"
  failed=1
}

# A drop file of 50 lines whose line 10 is empty.
for line in $(seq 1 50); do
  if [ "$line" -eq 10 ]; then printf '\r\n'; else printf 'line %d\r\n' "$line"; fi
done >"$work/DOOR.SYS"

expected=$work/expected
printf '%s\r\n' "" "Tamrix v1.1" "" \
  "Caller database update for BBS sysops" \
  "See the manual page tamrix(1) for details" "" \
  "Tamrix project: see README.md for support" "" "" >"$expected"

check_run() {
  local name=$1
  shift
  (cd "$work" && exec setsid -w "$binary" "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
  local code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  [ -s "$work/stderr" ] && fail "$name: wrote to standard error: $(head -c 300 "$work/stderr")"
  if ! cmp -s "$expected" "$work/stdout"; then
    fail "$name: standard output differs (expected, then actual):"
    od -A d -t x1 -c "$expected"
    od -A d -t x1 -c "$work/stdout" | head -60
  fi
  [ -e "$work/tamrix.dat" ] && fail "$name: tamrix.dat written"
  [ -e "$work/tamrix.tmp" ] && fail "$name: tamrix.tmp written"
}

check_run "drop file named" door.sys
check_run "drop file named with leading blanks" "  door.sys"
mv "$work/DOOR.SYS" "$work/Door.sys"
check_run "default drop file"

exit $failed
