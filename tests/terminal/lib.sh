# What the terminal tests share: a private tmux server with one pane (80 by 25
# unless pane_size=COLUMNSxROWS says otherwise) running a plain shell, in a
# fresh short-named directory, and the checks' bookkeeping. Source it after
# naming the pane: pane=NAME.
# make test installs tmux (tools/packages.txt): without it the test fails.
tmux=$(command -v tmux) || { echo "FAIL tmux is missing"; exit 1; }
binary=${TAMRIX_BINARY:?}
pane_size=${pane_size:-80x25}
socket=tamrix-$pane-$$
work=$(mktemp -d /tmp/trXXXXXX)
failed=0

cleanup() {
  "$tmux" -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL $*"
  failed=1
}

tmux_cmd() { "$tmux" -L "$socket" "$@"; }
screen() { tmux_cmd capture-pane -p -t "$pane"; }

# Waits, a bounded number of times, until the command succeeds.
source "$(dirname "${BASH_SOURCE[0]}")/../support/poll.sh"
wait_until() { poll 200 0.05 "$@"; }
screen_has() { screen | grep -qxF -- "$1"; }

# The pane: pane_size, a shell whose prompt is "$ ", TERM=xterm-256color
# (pane_term=NAME names another) in a UTF-8 locale, with the given environment
# settings (NAME=value ...) added.
start_pane() {
  local settings=() setting
  for setting in "$@"; do settings+=(-e "$setting"); done
  printf 'set -g status off\nset -g default-terminal %s\n' "${pane_term:-xterm-256color}" \
    >"$work/tmux.conf"
  tmux_cmd -f "$work/tmux.conf" new-session -d -s "$pane" -x "${pane_size%x*}" \
    -y "${pane_size#*x}" -c "$work" -e 'PS1=$ ' -e HISTFILE=/dev/null -e LC_ALL=C.UTF-8 \
    "${settings[@]}" bash --norc --noprofile -i
  wait_until screen_has '$' || { fail "no shell prompt"; exit 1; }
  check_pane_size
}

# The pane has the size that pane_size names.
check_pane_size() {
  local size
  size=$(tmux_cmd display-message -p -t "$pane" '#{pane_width}x#{pane_height}')
  [ "$size" = "$pane_size" ] || { fail "pane is $size, not $pane_size"; exit 1; }
}

# The pane takes a new size, COLUMNSxROWS, and waits until its terminal has
# it (tmux tells the terminal a little later).
resize_pane() {
  pane_size=$1
  tmux_cmd resize-window -t "$pane" -x "${pane_size%x*}" -y "${pane_size#*x}"
  check_pane_size
  wait_until terminal_has_pane_size || { fail "the terminal is not $pane_size"; exit 1; }
}
terminal_has_pane_size() {
  run_in_pane "stty size >$work/terminal_size"
  [ "$(cat "$work/terminal_size")" = "${pane_size#*x} ${pane_size%x*}" ]
}

# Types the command line in the pane; wait_for_run waits, at most a minute,
# for it to end. run_in_pane does both.
start_in_pane() {
  tmux_cmd send-keys -t "$pane" "$1; $tmux -L $socket wait-for -S ran" Enter
}
wait_for_run() {
  timeout 60 "$tmux" -L "$socket" wait-for ran || fail "the run did not end"
}
run_in_pane() {
  start_in_pane "$1"
  wait_for_run
}

# Checks each of the pane's rows (trailing blanks aside) against the expected
# ones; rows past them must be empty.
check_rows() {
  local expected=("$@") row want got
  mapfile -t shown < <(screen)
  for row in $(seq 1 "${pane_size#*x}"); do
    want=""
    [ "$row" -le ${#expected[@]} ] && want=${expected[$((row - 1))]}
    got=${shown[$((row - 1))]:-}
    got=${got%"${got##*[! ]}"}
    [ "$got" = "$want" ] || fail "row $row: expected '$want', got '$got'"
  done
}

# The pane's cursor, row,column (from 0); once it is where the screen's last
# writer leaves it, what the run and the shell wrote before has been drawn.
cursor_at() { tmux_cmd display-message -p -t "$pane" '#{cursor_y},#{cursor_x}'; }
cursor_is() { [ "$(cursor_at)" = "$1" ]; }

check_cursor() {
  local cursor
  cursor=$(cursor_at)
  [ "$cursor" = "$1" ] || fail "cursor at $cursor (row,column from 0), expected $1"
}

show_screen() {
  echo "the screen:"
  screen | sed 's/^/|/'
}
