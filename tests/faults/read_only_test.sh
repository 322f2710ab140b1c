#!/usr/bin/env bash
# Read-only cases, as DOS's rules have them; "tamrix.dat" stays byte for byte
# as it was in each:
#   - a read-only database: the work file is written (and stays writable),
#     DEL refuses with "Access denied", REN finds the name taken, and the run
#     ends normally; the next run does the same;
#   - a read-only work file left behind: "Path/File access error";
#   - a read-only directory: the lock file cannot be made, "Permission
#     denied" (run as a user without the right to write there: as root, as
#     nobody);
#   - a read-only mount: DOS's write-protected disk, "Permission denied"
#     (needs root).
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
mkdir "$mnt" "$work/base"
make_node "$work/base" 500
cp "$work/base/tamrix.dat" "$work/old.dat"
new_database_of "$work/base" "$work/new.dat"
cases=0
skipped=""

fresh_node() {
  local node=$1
  mkdir -p "$node"
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$node/"
  mv "$node/old.dat" "$node/tamrix.dat"
}

# The run stopped with the message (or ended normally for ""), the database
# as it was.
expect() {
  local node=$1 message=$2 what=$3 report
  cases=$((cases + 1))
  report=$(reported_error "$node")
  [ "$report" = "$message" ] || fail "$what: \"$report\", not \"$message\""
  cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "$what: the database changed"
}

mode_of() { stat -c %a "$1"; }

# A read-only database.
node=$work/rodb
fresh_node "$node"
chmod 444 "$node/tamrix.dat"
for run in 1 2; do
  run_in "$node"
  expect "$node" "" "read-only database, run $run"
  grep -q "Access denied" "$node/.out" || fail "read-only database: DEL did not refuse"
  [ "$(mode_of "$node/tamrix.dat")" = 444 ] || fail "read-only database: its mode changed"
  cmp -s "$node/tamrix.tmp" "$work/new.dat" || fail "read-only database: the work file is not the new database"
  [ "$(mode_of "$node/tamrix.tmp")" = 644 ] ||
    fail "read-only database: the work file is $(mode_of "$node/tamrix.tmp"), not 644"
done

# A read-only work file left behind.
node=$work/rotmp
fresh_node "$node"
printf 'left by an earlier run\r\n' >"$node/tamrix.tmp"
chmod 444 "$node/tamrix.tmp"
run_in "$node"
expect "$node" "Path/File access error" "read-only work file"

# A read-only directory, for a user who may not write in it.
node=$work/rodir
fresh_node "$node"
chmod 555 "$node"
as_user=()
if [ "$(id -u)" = 0 ]; then
  require_tools setpriv
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
(cd "$node" && exec setsid -w "${as_user[@]}" "$binary" </dev/null >"$work/rodir.out" 2>&1)
chmod 755 "$node"
mv "$work/rodir.out" "$node/.out"
expect "$node" "Permission denied" "read-only directory"
grep -qF "tamrix: $node/tamrix.lck: the lock file cannot be opened: Permission denied" \
  "$node/.out" || fail "read-only directory: the lock file is not named: $(tr -d '\r' <"$node/.out")"
[ -e "$node/tamrix.tmp" ] && fail "read-only directory: a work file appeared"

# A read-only mount.
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=4m tamrix "$mnt" 2>/dev/null; then
  fresh_node "$mnt/node"
  mount -o remount,ro "$mnt"
  (cd "$mnt/node" && exec setsid -w "$binary" </dev/null >"$work/romnt.out" 2>&1)
  report=$(tr -d '\r' <"$work/romnt.out" | sed -nE 's/^(.*) in module TAMRIX11 at address .*/\1/p')
  cases=$((cases + 1))
  [ "$report" = "Permission denied" ] || fail "read-only mount: \"$report\", not \"Permission denied\""
  cmp -s "$mnt/node/tamrix.dat" "$work/old.dat" || fail "read-only mount: the database changed"
  umount "$mnt"
else
  skipped+=" read-only mount (needs root and tmpfs);"
fi

[ -n "$skipped" ] && echo "skipped:$skipped"
finish "read-only: $cases cases"
