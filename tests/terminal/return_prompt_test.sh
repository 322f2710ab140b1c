#!/usr/bin/env bash
# The return prompt in a real terminal (a tmux pane). With no drop file the
# run reports "File not found"; on the console it then shows "Hit any key to
# return to system" and waits: keys typed before the prompt do not end the
# wait, one key does, and the terminal's settings are as they were. With
# standard input or standard output redirected there is no prompt and no wait.
set -u
tmux=$(command -v tmux) || { echo "tmux is missing"; exit 77; }
binary=${TAMRIX_BINARY:?}
socket=tamrix-prompt-$$
work=$(mktemp -d)
cleanup() {
  "$tmux" -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
report_pattern='^File not found in module TAMRIX11 at address [0-9A-F]{4}:[0-9A-F]{4}$'
prompt='Hit any key to return to system'

fail() {
  echo "FAIL $*"
  failed=1
}

tmux_cmd() { "$tmux" -L "$socket" "$@"; }
screen() { tmux_cmd capture-pane -p -t prompt; }

# Waits, a bounded number of times, until the test succeeds.
wait_until() {
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && return 1
    sleep 0.05
  done
}
screen_has() { screen | grep -qxF -- "$1"; }
exists() { [ -e "$1" ]; }

show_screen() {
  echo "the screen:"
  screen | sed 's/^/|/'
}

# The row (from 1) of the first screen line that matches the pattern.
row_matching() { screen | grep -nE -- "$1" | head -1 | cut -d: -f1; }

echo "set -g status off" >"$work/tmux.conf"
tmux_cmd -f "$work/tmux.conf" new-session -d -s prompt -x 80 -y 25 -c "$work" \
  -e 'PS1=$ ' -e HISTFILE=/dev/null bash --norc --noprofile -i
wait_until screen_has '$' || { fail "no shell prompt"; exit 1; }

# 1. Both the console: the prompt waits for one key; keys typed while the
# run starts do not count.
tmux_cmd send-keys -t prompt \
  "stty -g >before; echo typing; sleep 1; $binary missing.sys; echo \$? >rc1; stty -g >after" Enter
wait_until screen_has typing || fail "the command did not start"
tmux_cmd send-keys -t prompt -l "abc"
if wait_until screen_has "$prompt"; then
  sleep 1
  exists "$work/rc1" && fail "the run ended before a key was pressed after the prompt"
  report_row=$(row_matching "$report_pattern")
  prompt_row=$(row_matching "^$prompt\$")
  if [ -z "$report_row" ]; then
    fail "no report line"
  else
    [ "$(screen | sed -n "$((report_row - 1))p")" = "" ] || fail "no empty line before the report"
    [ "$(screen | sed -n "$((report_row + 1))p")" = "" ] || fail "no empty line after the report"
    [ "$prompt_row" = "$((report_row + 2))" ] || fail "the prompt is on row $prompt_row"
  fi
  tmux_cmd send-keys -t prompt x
  wait_until exists "$work/rc1" || fail "one key did not end the wait"
  [ "$(cat "$work/rc1" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$work/rc1" 2>/dev/null)"
  wait_until exists "$work/after" || fail "the shell did not go on"
  cmp -s "$work/before" "$work/after" || fail "terminal settings changed: $(cat "$work/before") -> $(cat "$work/after")"
  [ -n "$prompt_row" ] && [ "$(screen | sed -n "$((prompt_row + 1))p")" = '$' ] ||
    fail "the shell prompt is not on the line after the prompt (the key echoed?)"
else
  fail "no return prompt"
fi
[ $failed -ne 0 ] && show_screen

# 2. Standard input redirected: the report on the screen, no prompt, no wait.
tmux_cmd send-keys -t prompt "clear; $binary missing.sys </dev/null; echo \$? >rc2" Enter
if wait_until exists "$work/rc2"; then
  [ "$(cat "$work/rc2")" = 0 ] || fail "input redirected: exit code $(cat "$work/rc2")"
  [ -n "$(row_matching "$report_pattern")" ] || fail "input redirected: no report on the screen"
  screen_has "$prompt" && fail "input redirected: a prompt was shown"
else
  fail "input redirected: the run waited"
  tmux_cmd send-keys -t prompt x
fi

# 3. Standard output redirected: the report in the file, no prompt, no wait.
tmux_cmd send-keys -t prompt "clear; $binary missing.sys >out.txt; echo \$? >rc3" Enter
if wait_until exists "$work/rc3"; then
  [ "$(cat "$work/rc3")" = 0 ] || fail "output redirected: exit code $(cat "$work/rc3")"
  tail_bytes=$(tail -c 60 "$work/out.txt" | od -An -c | tr -s ' ')
  grep -qE "${report_pattern%$}"$'\r$' "$work/out.txt" || fail "output redirected: no report in the file"
  grep -qF "$prompt" "$work/out.txt" && fail "output redirected: a prompt was written"
  screen_has "$prompt" && fail "output redirected: a prompt was shown"
  [ -n "$(row_matching "$report_pattern")" ] && fail "output redirected: the report is on the screen"
  [ "$(tail -c 2 "$work/out.txt" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "output redirected: the file does not end in CR LF:$tail_bytes"
else
  fail "output redirected: the run waited"
  tmux_cmd send-keys -t prompt x
fi

[ $failed -ne 0 ] && show_screen
exit $failed
