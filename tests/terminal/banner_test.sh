#!/usr/bin/env bash
# The built program in a real 80 by 25 terminal (a tmux pane): it clears the
# screen, shows the banner in rows 1-9 and leaves the cursor on row 10, where
# the shell's next prompt appears. The drop file's caller name (line 10) is
# empty, so the run ends after the banner.
set -u
pane=banner
source "$(dirname "$0")/lib.sh"

for line in $(seq 1 50); do
  if [ "$line" -eq 10 ]; then printf '\r\n'; else printf 'line %d\r\n' "$line"; fi
done >"$work/DOOR.SYS"

start_pane
# Some lines on the screen before the run, which the clear must blank.
run_in_pane "seq 1 5; $binary door.sys"
wait_until screen_has '$' || fail "no shell prompt"

check_rows "" "Tamrix v1.1" "" "Caller database update for BBS sysops" \
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support" \
  "" "" '$'
check_cursor "9,2"
[ $failed -ne 0 ] && show_screen
exit $failed
