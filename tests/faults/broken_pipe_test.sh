#!/usr/bin/env bash
# A run in a real terminal (a tmux pane) whose standard output is a pipe that
# its reader has closed at once ends by the broken-pipe signal: the terminal must be
# left as the run found it (settings, cursor shown, autowrap, scrolling
# region), as after a hangup.
set -u
source "$(dirname "$0")/lib.sh"
require_tools tmux
tmux=$(command -v tmux)

work=$(scratch_directory)
socket=tamrix-pipe-$$
cleanup() {
  "$tmux" -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
tmux_cmd() { "$tmux" -L "$socket" "$@"; }
modes() {
  tmux_cmd display-message -p -t pipe \
    '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower} #{insert_flag} #{alternate_on}'
}
make_node "$work" 200

# An xterm: the run turns its autowrap off, and must turn it back on.
printf 'set -g status off\nset -g default-terminal xterm-256color\n' >"$work/tmux.conf"
tmux_cmd -f "$work/tmux.conf" new-session -d -s pipe -x 80 -y 25 -c "$work" \
  -e 'PS1=$ ' -e HISTFILE=/dev/null bash --norc --noprofile -i
await_prompt pipe || fail "no shell prompt"
before=$(modes)
tmux_cmd send-keys -t pipe \
  "stty -g >.before; $binary | { exec <&-; }; echo \${PIPESTATUS[0]} >.status; stty -g >.after" Enter
poll 400 0.05 test -s "$work/.after" || fail "the shell did not go on"
status=$(cat "$work/.status" 2>/dev/null)
[ "$status" = 141 ] || echo "note: the run ended with status $status, not by the broken pipe"
cmp -s "$work/.before" "$work/.after" || fail "terminal settings changed"
after=$(modes)
[ "$after" = "$before" ] ||
  fail "terminal modes (cursor, wrap, scroll region, insert, alternate): $before -> $after"
finish "broken pipe: the terminal after the run"
