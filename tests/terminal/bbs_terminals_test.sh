#!/usr/bin/env bash
# Whole runs in a real 80 by 25 terminal (a tmux pane) under the terminal
# names that a BBS hands a door, on copies of the example node: the pane's own
# (tmux-256color), screen, xterm-256color, vt100 and ansi from terminfo
# (ansi in the C locale), pc3 and ansi.sys when ncurses-term is there, a name
# that terminfo does not know (the basic ANSI set), dumb and none (the
# screen's lines). Each leaves the banner, the fields and the record on the
# cleared pane with the shell's prompt on the row below.
set -u
pane=kinds
pane_term=tmux-256color
source "$(dirname "$0")/lib.sh"
source_dir=${TAMRIX_SOURCE_DIR:?}

record='Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             Ham radio KB7QXL, plays Infocom games after midnight'
run_screen=("" "Tamrix v1.1" "" "Caller database update for BBS sysops"
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support"
  "" "" "Dana Kirk" "206-555-0147" "206-555-0193" "11-03-94" "04-17-61"
  "${record:0:80}" "${record:80}" '$')

start_pane COMSPEC="${TAMRIX_COMMAND:-$(dirname "$binary")/command}"
for setting in tmux-256color screen xterm-256color vt100 "ansi LC_ALL=C" pc3 ansi.sys \
  tamrix-no-such-terminal dumb ""; do
  read -r term locale <<<"$setting"
  if [ -n "$term" ] && [ "$term" != tamrix-no-such-terminal ] && ! infocmp "$term" >/dev/null 2>&1; then
    echo "no terminfo entry for $term: not run"
    continue
  fi
  if [ -n "$term" ]; then assignment="TERM=$term"; else assignment="-u TERM"; fi
  rm -rf "$work/node"
  mkdir "$work/node"
  cp "$source_dir"/examples/node/* "$work/node/"
  failed_before=$failed
  # Lines on the pane before the run, which its clear must blank.
  run_in_pane "seq 1 30; clear; cd node; env $assignment $locale $binary DOOR.SYS; cd .."
  wait_until cursor_is "16,2"
  check_rows "${run_screen[@]}"
  check_cursor "16,2"
  grep -q "^Dana Kirk  .*Infocom" "$work/node/tamrix.dat" || fail "$setting: database not updated"
  [ $failed -ne $failed_before ] && echo "TERM=${term:-(none)} $locale" && show_screen
done
exit $failed
