#!/usr/bin/env bash
# Whole runs in terminals smaller than the PC screen (tmux panes of 80x12,
# 80x20 and 60x25), on copies of the example node. The pane shows the part of
# the 80 by 25 screen that holds the cursor, as much of each row as fits its
# width: after a good run the record, with the shell's prompt on the row below
# it; after an error (no tamrix.dat) the record, the report and the whole
# return prompt while it waits, and the shell's prompt on the row below them
# after the key. A return prompt that falls on the screen's last row (a long
# user comment) stays whole and the shell's next line comes below it, also in
# an 80 by 25 pane.
set -u
pane=small
pane_size=80x12
source "$(dirname "$0")/lib.sh"
source_dir=${TAMRIX_SOURCE_DIR:?}
report_pattern='^File not found in module TAMRIX11 at address [0-9A-F]{4}:[0-9A-F]{4}$'
prompt='Hit any key to return to system'

mkdir "$work/node" "$work/nodb" "$work/long"
cp "$source_dir"/examples/node/* "$work/node/"
cp "$source_dir"/examples/node/DOOR.SYS "$work/nodb/"
comment=$(printf 'Ham radio KB7QXL, plays Infocom games after midnight; %.0s' $(seq 11))
awk -v comment="$comment" 'NR == 50 { printf "%s\r\n", comment; next } { print }' \
  "$work/node/DOOR.SYS" >"$work/long/DOOR.SYS"

# Whether the run reads its key: the pane's terminal is out of line mode (a
# key typed before that would be thrown away with the type-ahead).
reading_key() {
  stty -a -F "$(tmux_cmd display-message -p -t "$pane" '#{pane_tty}')" | grep -qw -- -icanon
}
# Presses one key once the run reads it.
press_key() {
  wait_until reading_key || fail "the run does not read a key"
  sleep 0.1
  tmux_cmd send-keys -t "$pane" x
}

# The first screen line that matches the pattern, and its row (from 1).
line_matching() { screen | grep -E -- "$1" | head -1; }
row_matching() { screen | grep -nE -- "$1" | head -1 | cut -d: -f1; }

# The whole 80 by 25 screen of a run, up to the print position's row.
record='Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             Ham radio KB7QXL, plays Infocom games after midnight'
run_screen=("" "Tamrix v1.1" "" "Caller database update for BBS sysops"
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support"
  "" "" "Dana Kirk" "206-555-0147" "206-555-0193" "11-03-94" "04-17-61"
  "${record:0:80}" "${record:80}")

# The pane shows screen rows from the first (counted from 1) on, each cut to
# the pane's width.
check_view() {
  local first=$1 screen_rows=("${@:2}") view=() row line
  for ((row = first; row < first + ${pane_size#*x} && row <= ${#screen_rows[@]}; row++)); do
    line=${screen_rows[$((row - 1))]:0:${pane_size%x*}}
    view+=("${line%"${line##*[! ]}"}")
  done
  check_rows "${view[@]}"
}

start_pane COMSPEC="${TAMRIX_COMMAND:-$(dirname "$binary")/command}"

# size, the first screen row shown: after a good run (the shell's prompt on
# row 17); while the prompt waits (row 20); after the key (shell on row 21).
while read -r size good waiting after; do
  resize_pane "$size"
  failed_before=$failed

  # 1. A good run: the record, and the shell's prompt on the row below it.
  run_in_pane "clear; cd node; $binary DOOR.SYS; cd .."
  wait_until cursor_is "$((17 - good)),2"
  check_view "$good" "${run_screen[@]}" '$'
  check_cursor "$((17 - good)),2"
  [ $failed -ne $failed_before ] && echo "good run in $size" && show_screen
  failed_before=$failed

  # 2. No caller database: the report and the whole prompt while it waits.
  run_in_pane "clear"
  start_in_pane "cd nodb; $binary DOOR.SYS; cd .."
  if wait_until screen_has "$prompt"; then
    wait_until cursor_is "$((20 - waiting)),31"
    report=$(line_matching "$report_pattern")
    [ -n "$report" ] || fail "$size: no report line"
    error_screen=("${run_screen[@]}" "" "$report" "" "$prompt")
    check_view "$waiting" "${error_screen[@]}"
    check_cursor "$((20 - waiting)),31"
    press_key
    wait_for_run
    wait_until cursor_is "$((21 - after)),2"
    check_view "$after" "${error_screen[@]}" '$'
    check_cursor "$((21 - after)),2"
  else
    fail "$size: no return prompt"
    press_key
    wait_for_run
  fi
  [ $failed -ne $failed_before ] && echo "error run in $size" && show_screen
done <<'SIZES'
80x12 6 9 10
80x20 1 1 2
60x25 1 1 1
SIZES

# 3. The prompt on the screen's last row: the key's line end scrolls the
# screen, and the shell's next line comes below the prompt, not over it.
for size in 80x25 80x12 60x25; do
  resize_pane "$size"
  failed_before=$failed
  run_in_pane "clear"
  start_in_pane "cd long; $binary DOOR.SYS; echo DONE; cd .."
  if wait_until screen_has "$prompt"; then
    press_key
    wait_for_run
    prompt_row=$(row_matching "^$prompt\$")
    report_row=$(row_matching "$report_pattern")
    [ -n "$prompt_row" ] || fail "$size: the prompt is not whole on the screen"
    [ -n "$report_row" ] || fail "$size: the report is not whole on the screen"
    [ -n "$prompt_row" ] && [ -n "$report_row" ] && [ "$report_row" -ne $((prompt_row - 2)) ] &&
      fail "$size: the report is on row $report_row, the prompt on row $prompt_row"
    [ -n "$prompt_row" ] && [ "$(screen | sed -n "$((prompt_row + 1))p")" != DONE ] &&
      fail "$size: the shell's next line is not below the prompt"
  else
    fail "$size: no return prompt"
    press_key
    wait_for_run
  fi
  [ $failed -ne $failed_before ] && echo "prompt on the last row in $size" && show_screen
done

exit $failed
