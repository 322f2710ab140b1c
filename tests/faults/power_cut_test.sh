#!/usr/bin/env bash
# A power cut on a loop-mounted ext4 image: xfs_io's shutdown drops all that
# has not reached the disk, as a power failure would. Cut right after a run,
# the remounted image must hold the new database; cut at a random moment of
# a run, "tamrix.dat" must hold the old or the new one, or be absent with the
# whole new one in "tamrix.tmp". Never a zero-length or lost database. Needs
# root, loop devices, mkfs.ext4 and xfs_io (xfsprogs).
set -u
source "$(dirname "$0")/lib.sh"

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "a loop mount needs root"
require_tools losetup mkfs.ext4 xfs_io mount umount mountpoint truncate unshare
# The image is mounted in a mount namespace of this test's own. A namespace
# that another test makes meanwhile would copy a mount made out here, and
# keep the file system that a cut shut down alive: the image mounted again
# would be that one, unreadable.
if [ -z "${TAMRIX_POWER_CUT_NAMESPACE:-}" ]; then
  unshare -m --propagation private true 2>/dev/null || skip "no mount namespace can be had here"
  TAMRIX_POWER_CUT_NAMESPACE=1 exec unshare -m --propagation private bash "$0" "$@"
fi

work=$(scratch_directory)
mnt=$work/mnt
cleanup() {
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$mnt"
truncate -s 128M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img" || skip "mkfs.ext4 failed"
mount -o loop "$work/disk.img" "$mnt" 2>/dev/null || skip "no loop device can be had here"
xfs_io -x -c shutdown "$mnt" 2>/dev/null || skip "this kernel has no shutdown for ext4"
if ! umount "$mnt" || ! mount -o loop "$work/disk.img" "$mnt"; then
  skip "the image cannot be mounted again"
fi

callers=20000
after=$(runs 3 20)
during=$(runs 8 100)
mkdir "$work/base"
make_node "$work/base" "$callers"
cp "$work/base/tamrix.dat" "$work/old.dat"
new_database_of "$work/base" "$work/new.dat"
start=$(date +%s%N)
new_database_of "$work/base" "$work/again.dat"
span=$((($(date +%s%N) - start) / 1000000 + 20))

# A fresh node on the image, all of it on the disk.
prepare() {
  rm -rf "$mnt/node"
  mkdir "$mnt/node"
  cp "$work/base/DOOR.SYS" "$work/old.dat" "$mnt/node/"
  mv "$mnt/node/old.dat" "$mnt/node/tamrix.dat"
  sync -f "$mnt"
}

# The power cut, then the machine back up: the journal replayed at mount.
power_cut() {
  xfs_io -x -c shutdown "$mnt" || fail "the shutdown failed"
  umount "$mnt" || fail "the image could not be unmounted"
  mount -o loop "$work/disk.img" "$mnt" || {
    fail "the image could not be mounted again"
    exit 1
  }
}

states=""
check_after_cut() {
  local what=$1 expected=$2 state
  state=$(database_state "$mnt/node" "$work/old.dat" "$work/new.dat")
  states+="$state "
  if [[ " $expected " != *" $state "* ]]; then
    local size
    size=$(stat -c %s "$mnt/node/tamrix.dat" 2>/dev/null || echo missing)
    fail "$what: the database is $state (tamrix.dat: $size bytes)"
  fi
}

for run in $(seq "$after"); do
  prepare
  run_in "$mnt/node"
  power_cut
  check_after_cut "cut after run $run" "new"
done

for run in $(seq "$during"); do
  prepare
  (cd "$mnt/node" && exec setsid -w "$binary" </dev/null >/dev/null 2>&1) &
  pid=$!
  ms=$(((RANDOM * 32768 + RANDOM) % span))
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  xfs_io -x -c shutdown "$mnt" || fail "the shutdown failed"
  wait $pid
  wait_session $pid || fail "a process of run $run did not end after the cut"
  umount "$mnt" || fail "the image could not be unmounted"
  mount -o loop "$work/disk.img" "$mnt" || {
    fail "the image could not be mounted again"
    exit 1
  }
  check_after_cut "cut during run $run" "old new moved"
done

for state in old new moved damaged; do
  printf '%s: %s  ' "$state" "$(tr ' ' '\n' <<<"$states" | grep -cx "$state")"
done
echo
finish "power cuts: $after after a run, $during during one, $callers callers"
