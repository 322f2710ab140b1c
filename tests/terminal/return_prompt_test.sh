#!/usr/bin/env bash
# The return prompt in a real terminal (a tmux pane). With no drop file the
# run reports "File not found"; on the console it then shows "Hit any key to
# return to system" and waits: keys typed before the prompt do not end the
# wait, one key does, and the terminal's settings are as they were. With
# standard input or standard output redirected there is no prompt and no wait;
# with TAMRIX_PROMPT_WAIT the wait has a limit.
set -u
pane=prompt
source "$(dirname "$0")/lib.sh"
report_pattern='^File not found in module TAMRIX11 at address [0-9A-F]{4}:[0-9A-F]{4}$'
prompt='Hit any key to return to system'

exists() { [ -e "$1" ]; }
# The row (from 1) of the first screen line that matches the pattern.
row_matching() { screen | grep -nE -- "$1" | head -1 | cut -d: -f1; }

start_pane

# 1. Both the console: the prompt waits for one key; keys typed while the
# run starts do not count (the run starts once they are typed).
tmux_cmd send-keys -t prompt \
  "stty -g >before; echo typing; $tmux -L $socket wait-for typed; $binary missing.sys; echo \$? >rc1; stty -g >after" Enter
wait_until screen_has typing || fail "the command did not start"
tmux_cmd send-keys -t prompt -l "abc"
tmux_cmd wait-for -S typed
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
  [ "$(cat "$work/rc1" 2>/dev/null)" = 1 ] || fail "exit code $(cat "$work/rc1" 2>/dev/null)"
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
  [ "$(cat "$work/rc2")" = 1 ] || fail "input redirected: exit code $(cat "$work/rc2")"
  [ -n "$(row_matching "$report_pattern")" ] || fail "input redirected: no report on the screen"
  screen_has "$prompt" && fail "input redirected: a prompt was shown"
else
  fail "input redirected: the run waited"
  tmux_cmd send-keys -t prompt x
fi

# 3. Standard output redirected: the report in the file, no prompt, no wait.
tmux_cmd send-keys -t prompt "clear; $binary missing.sys >out.txt; echo \$? >rc3" Enter
if wait_until exists "$work/rc3"; then
  [ "$(cat "$work/rc3")" = 1 ] || fail "output redirected: exit code $(cat "$work/rc3")"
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

# 4. TAMRIX_PROMPT_WAIT: the prompt waits that many seconds for a key, then
# the run ends by itself, the terminal as it was.
tmux_cmd send-keys -t prompt \
  "clear; stty -g >before4; TAMRIX_PROMPT_WAIT=1 $binary missing.sys; echo \$? >rc4; stty -g >after4" Enter
if wait_until screen_has "$prompt"; then
  wait_until exists "$work/rc4" || fail "prompt wait: the run did not end by itself"
  [ "$(cat "$work/rc4" 2>/dev/null)" = 1 ] || fail "prompt wait: exit code $(cat "$work/rc4" 2>/dev/null)"
  wait_until exists "$work/after4" || fail "prompt wait: the shell did not go on"
  cmp -s "$work/before4" "$work/after4" || fail "prompt wait: terminal settings changed"
else
  fail "prompt wait: no return prompt"
fi
[ -e "$work/rc4" ] || tmux_cmd send-keys -t prompt x

[ $failed -ne 0 ] && show_screen
exit $failed
