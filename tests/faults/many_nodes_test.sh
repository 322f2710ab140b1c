#!/usr/bin/env bash
# Sixteen nodes run the program at once in one directory, each for another
# caller, round after round: every caller's update must be in the database
# afterwards (no update lost), the number of lines must stay the same, and
# no work file or other file may be left; then with runs killed at random
# moments.
#
#   many_nodes_test.sh [PART]: "rounds", "kills" (each on a database of its
#   own), or both one after the other.
# ctest parts: rounds kills
set -u
source "$(dirname "$0")/lib.sh"
choose_part "$0" "$@"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
callers=2000
nodes=16
rounds=$(runs 3 30)
make_database "$callers" "$work/tamrix.dat"
lines=$(grep -c $'\r$' "$work/tamrix.dat")
for n in $(seq "$nodes"); do mkdir "$work/n$n"; done

updates=0
lost=0
for round in $(seq "$rounds"); do
  [ "$part" = kills ] && break
  for n in $(seq "$nodes"); do
    make_drop_file "$(caller_name $((n * 100)))" "Round $round of node $n" "$work/n$n/DOOR.SYS"
  done
  pids=()
  for n in $(seq "$nodes"); do
    (cd "$work" && exec setsid -w "$binary" "N$n\\DOOR.SYS" </dev/null >"$work/n$n/.out" 2>&1) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  for n in $(seq "$nodes"); do
    updates=$((updates + 1))
    report=$(reported_error "$work/n$n")
    [ -n "$report" ] && fail "round $round, node $n: $report"
    found=$(grep -c "Round $round of node $n"$'\r$' "$work/tamrix.dat")
    if [ "$found" != 1 ]; then
      lost=$((lost + 1))
      fail "round $round: the update of node $n is in the database $found times"
    fi
  done
  now=$(grep -c $'\r$' "$work/tamrix.dat")
  [ "$now" = "$lines" ] || fail "round $round: $now lines, not $lines"
  stray=$(stray_files "$work" | grep -vxE 'n[0-9]+')
  [ -n "$stray" ] && fail "round $round: left behind: $stray"
  [ -e "$work/tamrix.tmp" ] && fail "round $round: the work file was left"
done

# Killed at random: of sixteen runs at once, some end by SIGKILL at any
# moment, also between their two commands. The next run finishes what a
# killed one left; no caller is lost, and every run that was not killed has
# its update in the database once.
killed=0
for round in $(seq "$rounds"); do
  [ "$part" = rounds ] && break
  pids=()
  for n in $(seq "$nodes"); do
    make_drop_file "$(caller_name $((n * 100 + 1)))" "Killed round $round of node $n" \
      "$work/n$n/DOOR.SYS"
    (cd "$work" && exec setsid -w "$binary" "N$n\\DOOR.SYS" </dev/null >"$work/n$n/.out" 2>&1) &
    pids+=($!)
  done
  victims=()
  for n in $(seq "$nodes"); do
    if [ $((RANDOM % 3)) = 0 ]; then
      victims+=("$n")
      (sleep "0.0$((RANDOM % 10))$((RANDOM % 10))" && kill -KILL -- -"${pids[$((n - 1))]}" 2>/dev/null) &
    fi
  done
  wait
  killed=$((killed + ${#victims[@]}))
  make_drop_file "$(caller_name 7)" "After round $round" "$work/n1/DOOR.SYS"
  (cd "$work" && exec setsid -w "$binary" 'N1\DOOR.SYS' </dev/null >"$work/n1/.out" 2>"$work/n1/.err")
  report=$(reported_error "$work/n1")
  [ -n "$report" ] && fail "killed round $round: the next run stopped with $report"
  now=$(grep -c $'\r$' "$work/tamrix.dat")
  [ "$now" = "$lines" ] || fail "killed round $round: $now lines, not $lines"
  for n in $(seq "$nodes"); do
    [[ " ${victims[*]} " == *" $n "* ]] && continue
    found=$(grep -c "Killed round $round of node $n"$'\r$' "$work/tamrix.dat")
    [ "$found" = 1 ] || fail "killed round $round: node $n's update is there $found times"
  done
  [ -e "$work/tamrix.tmp" ] && fail "killed round $round: the work file was left"
done
finish "many nodes: $nodes runs at once, $rounds rounds, $updates updates, $lost lost; $killed runs killed"
