#!/usr/bin/env bash
# The built program in a real 80 by 25 terminal (a tmux pane): it clears the
# screen, shows the banner in rows 1-9 and leaves the cursor on row 10, where
# the shell's next prompt appears. The drop file's caller name (line 10) is
# empty, so the run ends after the banner.
set -u
tmux=$(command -v tmux) || { echo "tmux is missing"; exit 77; }
binary=${TAMRIX_BINARY:?}
socket=tamrix-banner-$$
work=$(mktemp -d)
cleanup() {
  "$tmux" -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0

fail() {
  echo "FAIL $*"
  failed=1
}

tmux_cmd() { "$tmux" -L "$socket" "$@"; }

# Waits, a bounded number of times, until the pane's row (from 1) reads so.
wait_for_row() {
  local row=$1 text=$2 tries=0
  until [ "$(tmux_cmd capture-pane -p -t banner | sed -n "${row}p")" = "$text" ]; do
    tries=$((tries + 1))
    [ $tries -gt 200 ] && return 1
    sleep 0.05
  done
}

for line in $(seq 1 50); do
  if [ "$line" -eq 10 ]; then printf '\r\n'; else printf 'line %d\r\n' "$line"; fi
done >"$work/DOOR.SYS"

echo "set -g status off" >"$work/tmux.conf"
tmux_cmd -f "$work/tmux.conf" new-session -d -s banner -x 80 -y 25 -c "$work" \
  -e 'PS1=$ ' -e HISTFILE=/dev/null bash --norc --noprofile -i
wait_for_row 1 '$' || { fail "no shell prompt"; exit 1; }
size=$(tmux_cmd display-message -p -t banner '#{pane_width}x#{pane_height}')
[ "$size" = "80x25" ] || { fail "pane is $size, not 80x25"; exit 1; }

# Some lines on the screen before the run, which the clear must blank.
tmux_cmd send-keys -t banner "seq 1 5; $binary door.sys; $tmux -L $socket wait-for -S ran" Enter
timeout 60 "$tmux" -L "$socket" wait-for ran || fail "the run did not end"
wait_for_row 10 '$' || fail "no shell prompt on row 10"

expected=("" "Tamrix v1.1" "" "Caller database update for BBS sysops"
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support"
  "" "" '$')
mapfile -t screen < <(tmux_cmd capture-pane -p -t banner)
for row in $(seq 1 25); do
  want=""
  [ "$row" -le ${#expected[@]} ] && want=${expected[$((row - 1))]}
  got=${screen[$((row - 1))]:-}
  [ "$got" = "$want" ] || fail "row $row: expected '$want', got '$got'"
done
cursor=$(tmux_cmd display-message -p -t banner '#{cursor_y},#{cursor_x}')
[ "$cursor" = "9,2" ] || fail "cursor at $cursor (row,column from 0), expected 9,2"

if [ $failed -ne 0 ]; then
  echo "the screen:"
  printf '|%s\n' "${screen[@]}"
fi
exit $failed
