#!/usr/bin/env bash
# A half-done replacement is finished only from the record that its run left
# in the lock file, never from a guess:
#   1. no tamrix.dat and a tamrix.tmp that no record proves (cut at 64 KB
#      after a CR LF, with no record or with the record of the whole file;
#      empty; complete, but another inode than the one recorded): nothing is
#      renamed, the run stops with a line saying what stands where;
#   2. a run killed between its DEL and its REN: the next run finishes the
#      rename, clears the record and still makes its own caller's update;
#   3. the two names that a REN by link and unlink leaves when killed in
#      between: a finished rename, the tamrix.tmp name removed;
#   4. a record whose file already is tamrix.dat: cleared;
#   5. a tamrix.dat with a second hard link otherwise: refused, untouched.
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
cases=0

# The record a run writes of the file: its inode, size and modification time.
record_of() { stat -c 'replacing tamrix.tmp inode=%i size=%s mtime=%.9Y' "$1"; }

# A fresh node directory for the case: the drop file, no database.
fresh_node() {
  local node=$work/$1
  mkdir "$node"
  make_drop_file "$(caller_name 20)" "Run after case $1" "$node/DOOR.SYS"
  echo "$node"
}

# A file of 64-byte lines: cut at 64 KB, it ends right after a CR LF.
make_even_lines() {
  awk 'BEGIN { for (i = 0; i < 2000; i++) printf "%-62s\r\n", sprintf("Caller %06d of the old database", i) }' >"$1"
}

# 1. Nothing proves the work file: the run changes nothing and says so. Such
# a run looks again for a while before it gives up (a network client shows
# another host's files late): these runs are started side by side, and
# checked once all are made.
refusals=()
expect_refusal() {
  local node=$1
  cp "$node/tamrix.tmp" "$node.tmp.before"
  cp "$node/tamrix.lck" "$node.lck.before" 2>/dev/null || : >"$node.lck.before"
  run_in "$node" &
  refusals+=("$!|$node|$2|$3")
}
check_refusal() {
  local pid=$1 node=$2 label=$3 says=$4
  cases=$((cases + 1))
  wait "$pid"
  local status=$?
  [ "$status" = 1 ] || fail "$label: exit status $status, not 1"
  [ "$(reported_error "$node")" = "Permission denied" ] ||
    fail "$label: report \"$(reported_error "$node")\", not \"Permission denied\""
  [ "$(cat "$node/.err")" = "tamrix: $node: tamrix.dat is missing and tamrix.tmp stands there, but tamrix.lck $says; nothing was changed: if tamrix.tmp holds the whole database, run 'mv tamrix.tmp tamrix.dat' there" ] ||
    fail "$label: standard error: $(cat "$node/.err")"
  [ -e "$node/tamrix.dat" ] && fail "$label: tamrix.tmp was taken for the database"
  cmp -s "$node/tamrix.tmp" "$node.tmp.before" || fail "$label: the work file changed"
  cmp -s "$node/tamrix.lck" "$node.lck.before" || fail "$label: the record changed"
}

no_record="records no replacement"
other_file="records another file than tamrix.tmp as the new database"

node=$(fresh_node cut)
make_even_lines "$work/whole"
head -c 65536 "$work/whole" >"$node/tamrix.tmp"
[ "$(tail -c 2 "$node/tamrix.tmp" | od -An -c | tr -d ' ')" = '\r\n' ] ||
  fail "the cut work file does not end in CR LF"
expect_refusal "$node" "a work file cut at 64 KB, no record" "$no_record"

node=$(fresh_node cutrecorded)
cp "$work/whole" "$node/tamrix.tmp"
record_of "$node/tamrix.tmp" >"$node/tamrix.lck"
truncate -s 65536 "$node/tamrix.tmp"
expect_refusal "$node" "a work file cut at 64 KB after its record" "$other_file"

node=$(fresh_node empty)
: >"$node/tamrix.tmp"
expect_refusal "$node" "an empty work file" "$no_record"

node=$(fresh_node otherinode)
make_database 500 "$node/tamrix.tmp"
record_of "$node/tamrix.tmp" >"$node/tamrix.lck"
cp -p "$node/tamrix.tmp" "$node/copy" && mv "$node/copy" "$node/tamrix.tmp"
expect_refusal "$node" "a complete work file of another inode" "$other_file"
for refusal in "${refusals[@]}"; do
  IFS='|' read -r pid node label says <<<"$refusal"
  check_refusal "$pid" "$node" "$label" "$says"
done

# The run that comes next finished the replacement and made its own update.
expect_finished() {
  local node=$1 label=$2 says=$3
  cases=$((cases + 1))
  run_in "$node"
  local status=$?
  [ "$status" = 0 ] || fail "$label: exit status $status: $(cat "$node/.err")"
  [ "$(cat "$node/.err")" = "tamrix: $node: $says" ] || fail "$label: standard error: $(cat "$node/.err")"
  [ "$(grep -c "Run after case ${node##*/}"$'\r$' "$node/tamrix.dat")" = 1 ] ||
    fail "$label: the next caller's update is not there once"
  [ "$(grep -c $'\r$' "$node/tamrix.dat")" = 500 ] || fail "$label: the database lost lines"
  [ -e "$node/tamrix.tmp" ] && fail "$label: the work file was left"
  [ "$(stat -c %h "$node/tamrix.dat")" = 1 ] || fail "$label: the database has another name"
  [ -s "$node/tamrix.lck" ] && fail "$label: the record stays: $(cat "$node/tamrix.lck")"
}

# 2. A command interpreter that kills the run at its REN.
cat >"$work/kill_at_ren" <<EOF
#!/bin/sh
case "\$*" in *ren*) kill -KILL \$PPID; exit 0 ;; esac
exec "$interpreter" "\$@"
EOF
chmod +x "$work/kill_at_ren"
node=$(fresh_node between)
make_database 500 "$node/tamrix.dat"
mkdir "$node/n1"
make_drop_file "$(caller_name 10)" "The killed run" "$node/n1/DOOR.SYS"
{ (cd "$node" && COMSPEC=$work/kill_at_ren exec setsid -w "$binary" 'N1\DOOR.SYS' \
  </dev/null >/dev/null 2>&1); } 2>/dev/null
[ -e "$node/tamrix.dat" ] && fail "between DEL and REN: the database is still there"
[ "$(cat "$node/tamrix.lck")" = "$(record_of "$node/tamrix.tmp")" ] ||
  fail "between DEL and REN: the record is \"$(cat "$node/tamrix.lck")\", the work file \"$(record_of "$node/tamrix.tmp")\""
expect_finished "$node" "a run killed between DEL and REN" \
  "an earlier run stopped between its two commands; tamrix.tmp was renamed to tamrix.dat to finish it"
[ "$(grep -c "The killed run"$'\r$' "$node/tamrix.dat")" = 1 ] ||
  fail "between DEL and REN: the killed run's update is lost"

# 3. REN killed between its link and its unlink.
node=$(fresh_node linked)
make_database 500 "$node/tamrix.dat"
ln "$node/tamrix.dat" "$node/tamrix.tmp"
record_of "$node/tamrix.tmp" >"$node/tamrix.lck"
expect_finished "$node" "the link and unlink of a killed REN" \
  "tamrix.tmp was a second name of tamrix.dat, as a ren cut between its link and its unlink leaves it; it was removed"

# ... and with the work file's name in capitals: the run makes its own update
# under the names that the removal leaves.
node=$(fresh_node linkedcapitals)
make_database 500 "$node/tamrix.dat"
ln "$node/tamrix.dat" "$node/TAMRIX.TMP"
expect_finished "$node" "the link and unlink of a killed REN, TAMRIX.TMP" \
  "TAMRIX.TMP was a second name of tamrix.dat, as a ren cut between its link and its unlink leaves it; it was removed"
[ -e "$node/TAMRIX.TMP" ] && fail "TAMRIX.TMP: the second name stays"

# 4. A record whose file is the database already: cleared by the lock, also
# by a run that stops right after it (a directory in the work file's way).
node=$(fresh_node done)
make_database 500 "$node/tamrix.dat"
record_of "$node/tamrix.dat" >"$node/tamrix.lck"
cp "$node/tamrix.dat" "$work/old.dat"
mkdir "$node/tamrix.tmp"
run_in "$node"
cases=$((cases + 1))
[ "$(reported_error "$node")" = "Path/File access error" ] ||
  fail "a record done: report \"$(reported_error "$node")\""
[ -s "$node/tamrix.lck" ] && fail "a record done: not cleared: $(cat "$node/tamrix.lck")"
cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "a record done: the database changed"
[ -d "$node/tamrix.tmp" ] || fail "a record done: the directory in the work file's way went"

# 5. Any other second name of the database: refused like a symbolic link.
for other in backup.dat tamrix.tmp; do
  node=$(fresh_node "second${other%%.*}")
  make_database 500 "$node/tamrix.dat"
  cp "$node/tamrix.dat" "$work/old.dat"
  ln "$node/tamrix.dat" "$node/$other"
  [ "$other" = tamrix.tmp ] && ln "$node/tamrix.dat" "$node/third.dat"
  links=$(stat -c %h "$node/tamrix.dat")
  run_in "$node"
  status=$?
  cases=$((cases + 1))
  label="tamrix.dat with $links names ($other)"
  [ "$status" = 1 ] || fail "$label: exit status $status"
  [ "$(reported_error "$node")" = "Permission denied" ] ||
    fail "$label: report \"$(reported_error "$node")\""
  [ "$(cat "$node/.err")" = "tamrix: $node/tamrix.dat: the database has $links hard links; it must have one (a replaced database would live on under the others): remove the other names, or make it a copy of its own" ] ||
    fail "$label: standard error: $(cat "$node/.err")"
  cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "$label: the database changed"
  [ "$(stat -c %h "$node/tamrix.dat")" = "$links" ] || fail "$label: a name went"
  [ "$other" = backup.dat ] && [ -e "$node/tamrix.tmp" ] && fail "$label: a work file was made"
done

finish "recovery: $cases cases"
