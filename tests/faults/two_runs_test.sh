#!/usr/bin/env bash
# Two runs at once in one directory take turns: both callers' updates end up
# in the database. A run that finds another holding the directory waits for
# it, touching nothing meanwhile; one that has waited its TAMRIX_LOCK_WAIT
# seconds stops with "Permission denied" and changes nothing.
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
pairs=$(runs 10 100)

# 1. Two runs at once, for two callers, again and again.
node=$work/both
mkdir -p "$node/a" "$node/b"
make_database 500 "$node/tamrix.dat"
for pair in $(seq "$pairs"); do
  make_drop_file "$(caller_name 10)" "Pair $pair, first" "$node/a/DOOR.SYS"
  make_drop_file "$(caller_name 20)" "Pair $pair, second" "$node/b/DOOR.SYS"
  (cd "$node" && exec setsid -w "$binary" 'A\DOOR.SYS' </dev/null >"$node/a/.out" 2>&1) &
  first=$!
  (cd "$node" && exec setsid -w "$binary" 'B\DOOR.SYS' </dev/null >"$node/b/.out" 2>&1) &
  second=$!
  wait $first $second
  for which in first second; do
    [ "$(grep -c "Pair $pair, $which"$'\r$' "$node/tamrix.dat")" = 1 ] ||
      fail "pair $pair: the $which run's update is not in the database once"
  done
done
[ "$(grep -c $'\r$' "$node/tamrix.dat")" = 500 ] || fail "the database no longer has 500 lines"

# 2. A run waits for the other to give the lock up, then does its work.
node=$work/waits
mkdir "$node"
make_node "$node" 500
cp "$node/tamrix.dat" "$work/old.dat"
hold_lock "$node" 90
(cd "$node" && exec setsid -w "$binary" </dev/null >"$node/.out" 2>&1) &
run=$!
await_lock_wait $run "$node/tamrix.lck" || fail "the run does not wait for the lock"
cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "the waiting run changed the database"
[ -e "$node/tamrix.tmp" ] && fail "the waiting run made the work file"
kill "$holder"
holder=""
wait $run
report=$(reported_error "$node")
[ -z "$report" ] || fail "the run that waited stopped with: $report"
grep -q "Comment of the run"$'\r$' "$node/tamrix.dat" || fail "the run that waited did not update"

# 3. A run that has waited its TAMRIX_LOCK_WAIT seconds stops with
# "Permission denied", and tells the sysop on standard error.
node=$work/gives
mkdir "$node"
make_node "$node" 500
cp "$node/tamrix.dat" "$work/old.dat"
hold_lock "$node" 90
TAMRIX_LOCK_WAIT=1 run_in "$node"
status=$?
kill "$holder" 2>/dev/null
holder=""
[ $status -eq 1 ] || fail "exit code $status after the wait, not 1"
grep -qx "tamrix: another run holds $node/tamrix.lck (waited 1 s)" "$node/.err" ||
  fail "after the wait, standard error: $(cat "$node/.err")"
report=$(reported_error "$node")
[ "$report" = "Permission denied" ] || fail "after the wait: \"$report\", not \"Permission denied\""
cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "the run that gave up changed the database"
[ -e "$node/tamrix.tmp" ] && fail "the run that gave up made the work file"
stray=$(stray_files "$node")
[ -n "$stray" ] && fail "left behind: $stray"

finish "two runs: $pairs pairs at once, 0 updates lost expected; a wait, a wait given up"
