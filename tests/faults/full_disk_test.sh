#!/usr/bin/env bash
# A full disk and failing writes: the run stops with "Disk full" or the error
# that matches the failure, and "tamrix.dat" stays byte for byte as it was.
#
#   1. a real full disk: a small tmpfs (needs root), with too little room for
#      the work file, then with no room for its directory entry; after room
#      is made the next run succeeds;
#   2. a file-size limit that the work file reaches;
#   3. ENOSPC and EIO injected (strace) at each write, truncation, commit
#      (fsync) and close the run makes from its lock on, the lock file's
#      record among them.
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
cases=0

# The node of the runs: its database, the old and the new.
use_node() {
  rm -rf "$work/base"
  mkdir "$work/base"
  make_node "$work/base" "$1"
  cp "$work/base/tamrix.dat" "$work/old.dat"
  new_database_of "$work/base" "$work/new.dat"
}

# Fills the file system with one file, then frees the bytes given.
fill_leaving() {
  dd if=/dev/zero of="$1/filler" bs=4096 2>/dev/null
  local size
  size=$(stat -c %s "$1/filler")
  truncate -s $((size > $2 ? size - $2 : 0)) "$1/filler"
}

# The run stopped with the message, the database as it was.
expect_stop() {
  local node=$1 message=$2 what=$3 report
  cases=$((cases + 1))
  report=$(reported_error "$node")
  [ "$report" = "$message" ] || fail "$what: \"$report\", not \"$message\""
  cmp -s "$node/tamrix.dat" "$work/old.dat" || fail "$what: the database changed"
}

full_tmpfs() {
  if [ "$(id -u)" != 0 ]; then
    echo "1. skipped: a tmpfs of a set size needs root"
    return
  fi
  if ! mount -t tmpfs -o size=1m,nr_inodes=64 tamrix "$mnt" 2>/dev/null; then
    echo "1. skipped: no tmpfs can be mounted here"
    return
  fi
  local node=$mnt/node
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$node/"
  mv "$node/old.dat" "$node/tamrix.dat"
  fill_leaving "$mnt" 65536
  run_in "$node"
  [ $? = 1 ] || fail "full disk: exit code not 1"
  expect_stop "$node" "Disk full" "no room for the work file"
  [ -e "$node/tamrix.tmp" ] && fail "no room for the work file: the part that fitted was left"

  rm -f "$node/tamrix.tmp" "$mnt/filler"
  local i=0
  while touch "$mnt/inode$i" 2>/dev/null; do i=$((i + 1)); done
  run_in "$node"
  [ $? = 1 ] || fail "no directory entry: exit code not 1"
  expect_stop "$node" "Too many files" "no room for the work file's directory entry"

  rm -f "$mnt"/inode*
  run_in "$node"
  [ "$(database_state "$node" "$work/old.dat" "$work/new.dat")" = new ] ||
    fail "with room again, the next run did not give the new database"
  umount "$mnt"
  echo "1. a real full disk: passed"
}

# The messages a failure may give: a short write is "Disk full"; a commit or
# truncation that finds no room is an access error; EIO is DOS's general
# failure, a critical error.
allowed() {
  case $1 in
    ENOSPC) echo "Disk full|Path/File access error" ;;
    EIO) echo "Device I/O error" ;;
  esac
}

# One run with the error injected at the K-th call of the name, in the node
# given, a few at once: what is wrong goes to the node's .problems.
injected_case() {
  local node=$1 name=$2 k=$3 errno=$4 report state
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$node/"
  mv "$node/old.dat" "$node/tamrix.dat"
  (cd "$node" && setsid -w strace -o /dev/null -e trace="$name" \
    -e inject="$name:error=$errno:when=$k" "$binary" </dev/null >"$node/.out" 2>&1)
  report=$(reported_error "$node")
  state=$(database_state "$node" "$work/old.dat" "$work/new.dat")
  if [ -n "$report" ]; then
    [[ "|$(allowed $errno)|" == *"|$report|"* ]] ||
      echo "$errno at $name $k: \"$report\"" >>"$node/.problems"
    [ "$state" = old ] || echo "$errno at $name $k: \"$report\" with the database $state" >>"$node/.problems"
  else
    [ "$state" = new ] || echo "$errno at $name $k: no error, the database $state" >>"$node/.problems"
  fi
}

injected() {
  local trace=$work/trace.txt list total=0
  (cd "$work/base" && cp tamrix.dat "$work/keep.dat" &&
    setsid -w strace -o "$trace" "$binary" </dev/null >/dev/null 2>&1)
  cp "$work/keep.dat" "$work/base/tamrix.dat"
  list=$(awk '
    /^(\+\+\+|---)/ { next }
    { name = $0; sub(/\(.*/, "", name); count[name]++ }
    !from && /tamrix\.(lck|dat)/ { from = 1 }
    from && name ~ /^(write|pwrite64|ftruncate|fsync|fdatasync|close)$/ { print name, count[name] }
  ' "$trace")
  [ -n "$list" ] || fail "the trace shows no write, commit or close"
  local name k errno node
  while read -r name k; do
    for errno in ENOSPC EIO; do
      node=$(mktemp -d "$work/iXXXXXX")
      injected_case "$node" "$name" "$k" "$errno" &
      total=$((total + 1))
      while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
    done
  done <<<"$list"
  wait
  for node in "$work"/i*; do
    [ -f "$node/.problems" ] && while read -r problem; do fail "$problem"; done <"$node/.problems"
    rm -rf "$node"
  done
  cases=$((cases + total))
  echo "2. ENOSPC and EIO injected at $total calls"
}

use_node 2000
full_tmpfs

# A file-size limit (ulimit -f) that the work file reaches: "Disk full", as a
# full disk is, the work file removed; never a run killed by SIGXFSZ halfway.
file_size_limit() {
  local node=$work/limited
  rm -rf "$node"
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$node/"
  mv "$node/old.dat" "$node/tamrix.dat"
  (cd "$node" && ulimit -f 20 && exec setsid -w "$binary" </dev/null >"$node/.out" 2>"$node/.err")
  local code=$?
  [ $code = 1 ] || fail "file-size limit: exit status $code, not 1"
  expect_stop "$node" "Disk full" "file-size limit"
  grep -q '^tamrix: .*tamrix\.tmp (Disk full)$' "$node/.err" ||
    fail "file-size limit: standard error: $(cat "$node/.err")"
  [ -e "$node/tamrix.tmp" ] && fail "file-size limit: the work file was left"
  echo "file-size limit: passed"
}
file_size_limit
# Every block of a small database is written by a call of its own.
use_node "$(runs 40 2000)"
require_tools strace
if strace -o /dev/null true 2>/dev/null; then
  injected
else
  echo "2. skipped: strace cannot trace here"
fi
# Neither could be tried here.
[ $cases -gt 0 ] || exit 77
finish "full disk: $cases cases"
