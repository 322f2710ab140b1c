#!/usr/bin/env bash
# Runs on a database of 100,000 callers ended at a random moment by SIGKILL,
# SIGHUP or SIGTERM, sent to the run's whole process group as a BBS does when
# the caller hangs up. After SIGKILL "tamrix.dat" holds the old or the new
# database, or is absent with the whole new one in "tamrix.tmp"; after SIGHUP
# and SIGTERM it holds the old or the new one, never the half-done
# replacement, since those signals wait from the "del" to the end of the
# "ren". The next run then succeeds. Some runs are in a real terminal (a tmux
# pane): after the signal the terminal is as the run found it.
#
#   random_kill_test.sh [PART]: "kills" (the runs out of a terminal),
#   "terminal" (those in the pane), or both one after the other.
# ctest parts: kills terminal
set -u
source "$(dirname "$0")/lib.sh"
choose_part "$0" "$@"

work=$(scratch_directory)
socket=tamrix-kill-$$
cleanup() {
  command -v tmux >/dev/null && tmux -L "$socket" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
callers=100000
each=$(runs 8 100)
pane_runs=$(runs 2 20)
jobs=4
mkdir "$work/base"
make_node "$work/base" "$callers"
cp "$work/base/tamrix.dat" "$work/old.dat"
new_database_of "$work/base" "$work/new.dat"

# How long an undisturbed run takes, in milliseconds: the kills fall in it.
start=$(date +%s%N)
new_database_of "$work/base" "$work/again.dat"
span=$((($(date +%s%N) - start) / 1000000 + 20))

# A random delay within the run, as sleep takes it.
random_delay() {
  local ms=$(((RANDOM * 32768 + RANDOM) % span))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}

# The states a signal may leave.
allowed_states() {
  [ "$1" = KILL ] && echo "old new moved" || echo "old new"
}

# One run of a fresh copy of the node, ended by the signal; the outcome in
# the node's .result.
killed_run() {
  local node=$1 signal=$2 pid
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$node/"
  mv "$node/old.dat" "$node/tamrix.dat"
  (cd "$node" && exec setsid -w "$binary" </dev/null >"$node/.out" 2>"$node/.err") &
  pid=$!
  sleep "$(random_delay)"
  kill -s "$signal" -- -"$pid" 2>/dev/null
  wait $pid 2>/dev/null
  wait_session $pid || echo "a process of the run did not end" >>"$node/.problems"
  check_node "$node" "$signal"
}

# The state of a node after a run ended by the signal, and the next run.
check_node() {
  local node=$1 signal=$2 state
  state=$(database_state "$node" "$work/old.dat" "$work/new.dat")
  [[ " $(allowed_states "$signal") " == *" $state "* ]] ||
    echo "SIG$signal left the database $state" >>"$node/.problems"
  local stray
  stray=$(stray_files "$node")
  [ -n "$stray" ] && echo "left behind: $stray" >>"$node/.problems"
  echo "$signal $state" >"$node/.result"
  run_in "$node"
  expect_rename_finished "$node" "$state"
  [ "$(database_state "$node" "$work/old.dat" "$work/new.dat")" = new ] ||
    echo "the next run did not give the new database" >>"$node/.problems"
}

index=0
tally=""
collect() {
  local node
  for node in "$work"/r*; do
    [ -d "$node" ] || continue
    local result
    result=$(cat "$node/.result" 2>/dev/null || echo "? no result")
    [ -f "$node/.problems" ] && fail "$(cat "$node/.label"): $(tr '\n' ';' <"$node/.problems")"
    tally+="$result"$'\n'
    rm -rf "$node"
  done
}

kills() {
  local signal node
  for signal in KILL HUP TERM; do
    for _ in $(seq "$each"); do
      index=$((index + 1))
      node=$work/r$index
      mkdir "$node"
      echo "run $index, SIG$signal" >"$node/.label"
      killed_run "$node" "$signal" &
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    done
  done
  wait
  collect
}

# In a tmux pane: the terminal's settings and modes before and after.
pane_checks() {
  local tmux
  require_tools tmux
  tmux=$(command -v tmux)
  tmux_cmd() { "$tmux" -L "$socket" "$@"; }
  # An xterm: the run turns its autowrap off, and must turn it back on.
  printf 'set -g status off\nset -g default-terminal xterm-256color\n' >"$work/tmux.conf"
  tmux_cmd -f "$work/tmux.conf" new-session -d -s kill -x 80 -y 25 -c "$work" \
    -e 'PS1=$ ' -e HISTFILE=/dev/null bash --norc --noprofile -i
  local modes_before
  await_prompt kill || fail "no shell prompt"
  modes_before=$(tmux_cmd display-message -p -t kill \
    '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower} #{insert_flag} #{alternate_on}')
  local signal
  for signal in HUP TERM; do
    for _ in $(seq "$pane_runs"); do
      index=$((index + 1))
      local node=$work/r$index
      mkdir "$node"
      echo "run $index in a terminal, SIG$signal" >"$node/.label"
      cp "$work/base/DOOR.SYS" "$node/"
      cp "$work/old.dat" "$node/tamrix.dat"
      tmux_cmd send-keys -t kill "cd $node; stty -g >.before; sh -c 'echo \$\$ >.pid; exec $binary'; stty -g >.after; echo >.done" Enter
      poll 200 0.02 test -s "$node/.pid"
      sleep "$(random_delay)"
      kill -s "$signal" -- -"$(cat "$node/.pid")" 2>/dev/null
      poll 600 0.05 test -e "$node/.done" || echo "the shell did not go on" >>"$node/.problems"
      cmp -s "$node/.before" "$node/.after" ||
        echo "terminal settings changed: $(cat "$node/.before") -> $(cat "$node/.after")" >>"$node/.problems"
      local modes
      modes=$(tmux_cmd display-message -p -t kill \
        '#{cursor_flag} #{wrap_flag} #{scroll_region_upper} #{scroll_region_lower} #{insert_flag} #{alternate_on}')
      [ "$modes" = "$modes_before" ] ||
        echo "terminal modes (cursor, wrap, scroll region, insert, alternate) $modes_before -> $modes" >>"$node/.problems"
      check_node "$node" "$signal"
      tmux_cmd send-keys -t kill "clear; cd $work" Enter
    done
  done
}
[ "$part" = terminal ] || kills
if [ "$part" != kills ]; then
  pane_checks
  collect
fi

runs_done=$(grep -c . <<<"$tally")
for signal in KILL HUP TERM; do
  printf 'SIG%s: ' "$signal"
  for state in old new moved; do
    printf '%s %s  ' "$state" "$(grep -cx "$signal $state" <<<"$tally")"
  done
  echo
done
finish "random kills: $callers callers, $runs_done runs ended by a signal"
