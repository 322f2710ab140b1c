#!/usr/bin/env bash
# The whole job in a real 80 by 25 terminal (a tmux pane), on a copy of the
# example node: the banner in rows 1-9, the five field lines in rows 10-14,
# the record from row 15 on (two rows at 80 columns), the database replaced
# through the command interpreter, and the shell's prompt on the row after the
# record.
set -u
pane=whole
source "$(dirname "$0")/lib.sh"
source_dir=${TAMRIX_SOURCE_DIR:?}

cp "$source_dir"/examples/node/* "$work/"
start_pane COMSPEC="${TAMRIX_COMMAND:-$(dirname "$binary")/command}"
run_in_pane "$binary DOOR.SYS"
wait_until cursor_is "16,2"

record='Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             Ham radio KB7QXL, plays Infocom games after midnight'
check_rows "" "Tamrix v1.1" "" "Caller database update for BBS sysops" \
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support" \
  "" "" "Dana Kirk" "206-555-0147" "206-555-0193" "11-03-94" "04-17-61" \
  "${record:0:80}" "${record:80}" '$'
check_cursor "16,2"

[ -e "$work/tamrix.tmp" ] && fail "the work file is still there"
grep -c "^Dana Kirk  .*Infocom" "$work/tamrix.dat" | grep -qx 2 ||
  fail "the caller's two lines were not replaced"
grep -q "^Dana Kirkland " "$work/tamrix.dat" || fail "Dana Kirkland's line is gone"

[ $failed -ne 0 ] && show_screen
exit $failed
