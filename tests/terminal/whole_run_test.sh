#!/usr/bin/env bash
# The whole job in a real 80 by 25 terminal (a tmux pane), on a copy of the
# example node: the banner in rows 1-9, the five field lines in rows 10-14,
# the record from row 15 on (two rows at 80 columns), the database replaced
# through the command interpreter, and the shell's prompt on the row after the
# record.
set -u
tmux=$(command -v tmux) || { echo "tmux is missing"; exit 77; }
binary=${TAMRIX_BINARY:?}
source_dir=${TAMRIX_SOURCE_DIR:?}
socket=tamrix-whole-$$
work=$(mktemp -d /tmp/twXXXXXX)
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

cp "$source_dir"/examples/node/* "$work/"
comspec=${TAMRIX_COMMAND:-$(dirname "$binary")/command}

echo "set -g status off" >"$work/tmux.conf"
tmux_cmd -f "$work/tmux.conf" new-session -d -s whole -x 80 -y 25 -c "$work" \
  -e 'PS1=$ ' -e HISTFILE=/dev/null -e COMSPEC="$comspec" bash --norc --noprofile -i
for _ in $(seq 1 200); do
  [ "$(tmux_cmd capture-pane -p -t whole | head -1)" = '$' ] && break
  sleep 0.05
done
tmux_cmd send-keys -t whole "$binary DOOR.SYS; $tmux -L $socket wait-for -S ran" Enter
timeout 60 "$tmux" -L "$socket" wait-for ran || fail "the run did not end"
sleep 0.2
mapfile -t screen < <(tmux_cmd capture-pane -p -t whole)

record='Dana Kirk           206-555-0147  206-555-0193  11-03-94  04-17-61             Ham radio KB7QXL, plays Infocom games after midnight'
expected=("" "Tamrix v1.1" "" "Caller database update for BBS sysops"
  "See the manual page tamrix(1) for details" "" "Tamrix project: see README.md for support"
  "" "" "Dana Kirk" "206-555-0147" "206-555-0193" "11-03-94" "04-17-61"
  "${record:0:80}" "${record:80}" '$')
for row in $(seq 1 25); do
  want=""
  [ "$row" -le ${#expected[@]} ] && want=${expected[$((row - 1))]}
  got=${screen[$((row - 1))]:-}
  got=${got%"${got##*[! ]}"}
  [ "$got" = "$want" ] || fail "row $row: expected '$want', got '$got'"
done
cursor=$(tmux_cmd display-message -p -t whole '#{cursor_y},#{cursor_x}')
[ "$cursor" = "16,2" ] || fail "cursor at $cursor (row,column from 0), expected 16,2"

[ -e "$work/tamrix.tmp" ] && fail "the work file is still there"
grep -c "^Dana Kirk  .*Infocom" "$work/tamrix.dat" | grep -qx 2 ||
  fail "the caller's two lines were not replaced"
grep -q "^Dana Kirkland " "$work/tamrix.dat" || fail "Dana Kirkland's line is gone"

if [ $failed -ne 0 ]; then
  echo "the screen:"
  printf '|%s\n' "${screen[@]}"
fi
exit $failed
