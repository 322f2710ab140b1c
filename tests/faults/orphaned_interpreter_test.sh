#!/usr/bin/env bash
# The lock outlives the program: a run killed at its DEL leaves its command
# interpreter running, which holds the node's lock until it has ended. A
# second run meanwhile finds the lock held (with no wait, it gives up and
# changes nothing); a third waits, then finishes the killed run's replacement
# from the lock file's record and makes its own update: no caller is lost.
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
trap 'touch "$work/go"; rm -rf "$work"' EXIT
node=$work/node
mkdir "$node" "$node/n1" "$node/n2" "$node/n3"
make_database 500 "$node/tamrix.dat"
for n in 1 2 3; do make_drop_file "$(caller_name $((n * 10)))" "Run $n" "$node/n$n/DOOR.SYS"; done

# At DEL: the program that started it is killed, then it waits to be let go
# before the real interpreter runs the command.
cat >"$work/orphan" <<EOF
#!/bin/sh
case "\$*" in
  *del*)
    kill -KILL \$PPID
    : >"$work/killed"
    while [ ! -e "$work/go" ]; do sleep 0.01; done ;;
esac
"$interpreter" "\$@"
: >"$work/ended"
EOF
chmod +x "$work/orphan"

# Waits, a bounded time, for the file to appear.
await() { poll 1000 0.01 test -e "$1"; }

run_node() {
  local n=$1
  shift
  (cd "$node" && exec setsid -w env "$@" "$binary" "N$n\\DOOR.SYS" </dev/null \
    >"$node/n$n/.out" 2>"$node/n$n/.err")
}

# The shell's notice of the killed job is no finding.
{ run_node 1 COMSPEC="$work/orphan"; } 2>/dev/null
first=$?
await "$work/killed" || fail "the interpreter was not started"
[ "$first" = 137 ] || fail "the first run ended $first, not killed"
cp "$node/tamrix.dat" "$work/old.dat"
cp "$node/tamrix.tmp" "$work/new.dat"

# 2. The lock is held by the orphan: no wait, no change.
run_node 2 TAMRIX_LOCK_WAIT=0
second=$?
[ "$second" = 1 ] || fail "the second run ended $second while the orphan held the lock"
grep -qx "tamrix: another run holds $node/tamrix.lck (waited 0 s)" "$node/n2/.err" ||
  fail "the second run said: $(cat "$node/n2/.err")"
cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "the second run changed the database"
cmp -s "$node/tamrix.tmp" "$work/new.dat" || fail "the second run changed the work file"

# 3. A run that waits: it may not start before the orphan has ended. Started
# here, not by run_node, so that its pid is the run's own.
(cd "$node" && exec setsid -w "$binary" 'N3\DOOR.SYS' </dev/null >"$node/n3/.out" 2>"$node/n3/.err") &
third=$!
await_lock_wait $third "$node/tamrix.lck" || fail "the third run does not wait for the lock"
cmp -s "$node/tamrix.tmp" "$work/new.dat" || fail "the third run did not wait for the orphan"
: >"$work/go"
await "$work/ended" || fail "the orphaned interpreter did not end"
wait $third
status=$?
[ "$status" = 0 ] || fail "the third run ended $status: $(cat "$node/n3/.err")"
grep -qx "tamrix: $node: an earlier run stopped between its two commands; tamrix.tmp was renamed to tamrix.dat to finish it" \
  "$node/n3/.err" || fail "the third run said: $(cat "$node/n3/.err")"
for n in 1 3; do
  [ "$(grep -c "Run $n"$'\r$' "$node/tamrix.dat")" = 1 ] || fail "run $n's update is not there once"
done
[ "$(grep -c "Run 2"$'\r$' "$node/tamrix.dat")" = 0 ] || fail "the refused run's update is there"
[ "$(grep -c $'\r$' "$node/tamrix.dat")" = 500 ] || fail "the database no longer has 500 lines"
[ -e "$node/tamrix.tmp" ] && fail "the work file was left"
[ -s "$node/tamrix.lck" ] && fail "the record was not cleared: $(cat "$node/tamrix.lck")"

finish "orphaned interpreter: the lock held past the program, the replacement finished"
