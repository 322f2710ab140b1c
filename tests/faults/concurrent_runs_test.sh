#!/usr/bin/env bash
# Runs at once on one host keep to the one lock:
#   1. 8 and then 16 runs at once, each for another caller, on a database
#      that starts as an upper-case TAMRIX.DAT;
#   2. 8 node users at once, each with a user id of its own and one shared
#      group, on a database that one of them owns, mode 0644, in a directory
#      of that group (needs root).
# Every run ends 0 with its update in the database exactly once, or with a
# refusal and its line on standard error; the number of lines stays, and no
# work file is left.
#
#   concurrent_runs_test.sh [PART]: "8" or "16" (1. with that many runs),
#   "users" (2.), or all three one after the other.
# ctest parts: 8 16 users
set -u
source "$(dirname "$0")/lib.sh"
choose_part "$0" "$@"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
callers=500
rounds=$(runs 3 20)
updates=0

# Runs the nodes given at once in the directory, each node's run (through
# the command given before the program, if any) for its own caller with a
# comment naming the round; then checks every run's outcome.
run_round() {
  local directory=$1 label=$2 round=$3 nodes=$4
  shift 4
  local n pids=()
  for n in $(seq "$nodes"); do
    make_drop_file "$(caller_name $((n * 10)))" "$label round $round node $n" \
      "$directory/n$n/DOOR.SYS"
    chmod 644 "$directory/n$n/DOOR.SYS"
  done
  for n in $(seq "$nodes"); do
    (cd "$directory" && exec setsid -w "$@" "$run_binary" "N$n\\DOOR.SYS" \
      </dev/null >"$directory/n$n/.out" 2>"$directory/n$n/.err") &
    pids+=($!)
  done
  local statuses=()
  for n in $(seq "$nodes"); do
    wait "${pids[$((n - 1))]}"
    statuses+=($?)
  done
  for n in $(seq "$nodes"); do
    local status=${statuses[$((n - 1))]} found
    found=$(grep -c "$label round $round node $n"$'\r$' "$directory/tamrix.dat" 2>/dev/null)
    updates=$((updates + 1))
    if [ "$status" = 0 ]; then
      [ "$found" = 1 ] || fail "$label round $round: node $n ended 0, its update is there $found times"
      [ -s "$directory/n$n/.err" ] && fail "$label round $round: node $n: $(cat "$directory/n$n/.err")"
    else
      [ -s "$directory/n$n/.err" ] ||
        fail "$label round $round: node $n ended $status without a line on standard error"
      [ "$found" = 0 ] || fail "$label round $round: node $n failed, yet its update is there"
    fi
  done
  local now
  now=$(grep -c $'\r$' "$directory/tamrix.dat" 2>/dev/null)
  [ "$now" = "$callers" ] || fail "$label round $round: $now lines, not $callers"
  [ -e "$directory/tamrix.tmp" ] && fail "$label round $round: the work file was left"
  [ -e "$directory/TAMRIX.DAT" ] && fail "$label round $round: TAMRIX.DAT beside tamrix.dat"
}

# The program and the interpreter beside it, where every user may run them.
mkdir "$work/bin"
cp "$binary" "$work/bin/tamrix"
cp "$interpreter" "$work/bin/command"
chmod 755 "$work/bin" "$work/bin/tamrix" "$work/bin/command"
run_binary=$work/bin/tamrix

# 1. An upper-case database: the first run renames it to tamrix.dat.
for nodes in 8 16; do
  [ "$part" = all ] || [ "$part" = "$nodes" ] || continue
  node=$work/upper$nodes
  mkdir "$node"
  make_database "$callers" "$node/TAMRIX.DAT"
  for n in $(seq "$nodes"); do mkdir "$node/n$n"; done
  for round in $(seq "$rounds"); do run_round "$node" "upper $nodes" "$round" "$nodes"; done
done

# 2. Node users: uids 61001 to 61008, all of group 61000, which the directory
# and the database have; the database is node user 1's, mode 0644.
if [ "$part" != all ] && [ "$part" != users ]; then
  users="no node users in this part"
elif [ "$(id -u)" = 0 ]; then
  require_tools setpriv
  group=61000
  node=$work/users
  mkdir "$node"
  make_database "$callers" "$node/tamrix.dat"
  chown 61001:$group "$node/tamrix.dat"
  chmod 644 "$node/tamrix.dat"
  chgrp $group "$node"
  chmod 2770 "$node"
  for n in $(seq 8); do
    mkdir "$node/n$n"
    chmod 755 "$node/n$n"
  done
  for round in $(seq "$rounds"); do
    pids=()
    for n in $(seq 8); do
      make_drop_file "$(caller_name $((n * 10)))" "users round $round node $n" "$node/n$n/DOOR.SYS"
      chmod 644 "$node/n$n/DOOR.SYS"
    done
    for n in $(seq 8); do
      (cd "$node" && exec setsid -w setpriv --reuid=$((61000 + n)) --regid=$group --clear-groups \
        -- "$run_binary" "N$n\\DOOR.SYS" </dev/null >"$node/n$n/.out" 2>"$node/n$n/.err") &
      pids+=($!)
    done
    statuses=()
    for n in $(seq 8); do
      wait "${pids[$((n - 1))]}"
      statuses+=($?)
    done
    for n in $(seq 8); do
      status=${statuses[$((n - 1))]}
      found=$(grep -c "users round $round node $n"$'\r$' "$node/tamrix.dat" 2>/dev/null)
      updates=$((updates + 1))
      if [ "$status" = 0 ]; then
        [ "$found" = 1 ] || fail "users round $round: user $n ended 0, its update is there $found times"
      else
        [ -s "$node/n$n/.err" ] || fail "users round $round: user $n ended $status without a line"
        [ "$found" = 0 ] || fail "users round $round: user $n failed, yet its update is there"
        fail "users round $round: user $n was refused: $(cat "$node/n$n/.err")"
      fi
    done
    now=$(grep -c $'\r$' "$node/tamrix.dat")
    [ "$now" = "$callers" ] || fail "users round $round: $now lines, not $callers"
    [ -e "$node/tamrix.tmp" ] && fail "users round $round: the work file was left"
  done
  [ "$(stat -c %g:%a "$node/tamrix.lck")" = "$group:660" ] ||
    fail "the lock file is $(stat -c %g:%a "$node/tamrix.lck"), not $group:660"
  [ "$(stat -c %g "$node/tamrix.dat")" = "$group" ] || fail "the database lost its group"
  users="8 node users"
else
  users="node users skipped (needs root)"
fi

finish "concurrent runs: 8 and 16 runs at once on TAMRIX.DAT, $users; $rounds rounds, $updates runs"
