#!/usr/bin/env bash
# Sixteen nodes run the program at once in one directory, each for another
# caller, round after round: every caller's update must be in the database
# afterwards (no update lost), the number of lines must stay the same, and
# no work file or other file may be left.
set -u
source "$(dirname "$0")/lib.sh"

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
finish "many nodes: $nodes runs at once, $rounds rounds, $updates updates, $lost lost"
