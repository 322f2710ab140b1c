#!/usr/bin/env bash
# Two BBS hosts on one GlusterFS volume: a volume of one brick is stood up
# and mounted twice through FUSE, as two hosts would mount it, with
# GlusterFS's default mount options. Sixteen callers, eight runs through
# each mount at once, round after round; then again with runs killed by
# SIGKILL at random moments. Every caller's line must be in the database
# exactly once, every run that exited 0 must have its update there, no work
# file may be left, and every run that exited non-zero must say why on
# standard error. Last, runs cut between DEL and REN on one host, each
# finished by the next run on the other host, which has just looked the
# database up itself: its client may still show the deleted database for a
# second. The database is read from the brick, where the server keeps it,
# not through a client's caches.
#
# The daemon, its brick and both clients run in a network, mount and process
# namespace of the test's own: the volume's address is on a veth pair there
# (GlusterFS refuses a loopback brick), no traffic leaves it, glusterd's
# state, logs and sockets are bind-mounted from the test's directory, and
# everything ends with the namespace. A client that loses its server fails
# the test with its log: past a deadline the FUSE connections are aborted
# and the mounts detached, so nothing hangs. Needs root and /dev/fuse.
set -u
source "$(dirname "$0")/lib.sh"

skip() {
  echo "skipped: $*"
  exit 77
}

callers=16
per_mount=8
rounds=$(runs 8 40)
# Seconds a round (or a step of the setup) may take before the clients are
# taken for hung.
deadline_seconds=150
address=192.0.2.1
volume=tamrix

# The part inside the namespace: the volume, the runs, the checks.
inside() {
  work=$1
  brick=$work/brick
  mounts=("$work/m1" "$work/m2")
  readlink /proc/self/ns/net >"$work/namespace"
  mkdir -p "$work/lib" "$work/log" "$work/run" "$brick" "${mounts[@]}" "$work/runs"
  # A /run of the namespace's own, since glusterd makes its socket there.
  mount -t tmpfs -o mode=755 tamrix /run && mkdir /run/gluster &&
    mount --bind "$work/lib" /var/lib/glusterd &&
    mount --bind "$work/log" /var/log/glusterfs &&
    mount --bind "$work/run" /run/gluster || { echo "FAIL glusterd's directories cannot be bound"; exit 1; }
  mountpoint -q /sys/fs/fuse/connections || mount -t fusectl fusectl /sys/fs/fuse/connections ||
    { echo "FAIL the FUSE control file system cannot be mounted"; exit 1; }
  ip link set lo up &&
    ip link add tamrix0 type veth peer name tamrix1 &&
    ip addr add "$address/24" dev tamrix0 &&
    ip link set tamrix0 up && ip link set tamrix1 up || { echo "FAIL no veth pair"; exit 1; }

  trap stop_all EXIT
  start_watchdog
  arm
  glusterd -N --log-level=INFO </dev/null >"$work/log/glusterd.out" 2>&1 &
  local tries=0
  until gluster_cli volume list >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && broken "glusterd did not answer"
    sleep 0.1
  done
  gluster_cli volume create "$volume" "$address:$brick" force >/dev/null ||
    broken "the volume cannot be created"
  gluster_cli volume start "$volume" >/dev/null || broken "the volume cannot be started"
  local m
  for m in "${mounts[@]}"; do
    timeout 60 mount -t glusterfs "$address:/$volume" "$m" || broken "$m cannot be mounted"
    # The FUSE connection's number is the mount's minor device number: kept
    # now for the watchdog, since asking a hung mount would hang too.
    mountpoint -d "$m" | cut -d : -f 2 >>"$work/connections"
  done
  mount_options=$(awk -v m="${mounts[0]}" '$2 == m { print $4 }' /proc/mounts)

  scenario
  local status=$?
  [ -e "$work/hung" ] && client_lost
  return $status
}

gluster_cli() { timeout 60 gluster --mode=script "$@" </dev/null; }

# The deadline of the step now begun.
arm() {
  echo $(($(date +%s) + deadline_seconds)) >"$work/deadline.new"
  mv "$work/deadline.new" "$work/deadline"
}

# Past the deadline: every FUSE connection aborted (whatever waits on it
# fails at once) and the mounts detached.
start_watchdog() {
  (
    while [ ! -e "$work/stopped" ]; do
      sleep 0.5
      [ "$(date +%s)" -gt "$(cat "$work/deadline" 2>/dev/null || echo 0)" ] || continue
      touch "$work/hung"
      while read -r c; do echo 1 >"/sys/fs/fuse/connections/$c/abort"; done <"$work/connections" 2>/dev/null
      for m in "${mounts[@]}"; do umount -l "$m"; done 2>/dev/null
      exit
    done
  ) &
}

# A step of the setup failed: the test fails with the logs.
broken() {
  echo "FAIL $*"
  print_logs
  exit 1
}

client_lost() {
  echo "FAIL a client lost its server (a step passed its deadline of $deadline_seconds s):" \
    "the FUSE connections were aborted"
  print_logs
  failures=$((failures + 1))
}

# The clients' logs (named for their mount points), the brick's and glusterd's.
print_logs() {
  local log m
  for log in $(for m in "${mounts[@]}"; do echo "$work/log/$(tr / - <<<"${m#/}").log"; done) \
    "$work"/log/bricks/*.log "$work/log/glusterd.log"; do
    [ -f "$log" ] || continue
    echo "--- ${log#"$work"/log/} (last lines)"
    tail -n 30 "$log"
  done
}

# Mounts detached, then every other process of the namespace ended.
stop_all() {
  touch "$work/stopped"
  local m
  for m in "${mounts[@]}"; do
    mountpoint -q "$m" 2>/dev/null || continue
    timeout -s KILL 20 umount "$m" 2>/dev/null || umount -l "$m"
  done
  gluster_cli volume stop "$volume" force >/dev/null 2>&1
  kill -TERM -1 2>/dev/null
  sleep 0.5
  kill -KILL -1 2>/dev/null
  wait 2>/dev/null
}

# Callers 0 to 15 on the volume; node n (1 to 16) runs for caller n-1, the
# first eight through the first mount, the others through the second.
mount_of() { echo "${mounts[$((($1 - 1) / per_mount))]}"; }
node_caller() { caller_name $(($1 - 1)); }

# The node's drop file with the comment, written through the node's own
# mount, as its host's BBS writes it.
drop_file_for() {
  local node=$1 comment=$2
  mkdir -p "$(mount_of "$node")/bbs/n$node"
  make_drop_file "$(node_caller "$node")" "$comment" "$(mount_of "$node")/bbs/n$node/DOOR.SYS"
}

# Starts the run of the node in the shared directory through its mount, in
# a session of its own: the watcher's pid in started[node]; the run's (its
# process group's) in runs/N.pid, its exit status later in runs/N.status.
start_run() {
  local node=$1 directory
  directory=$(mount_of "$node")/bbs
  rm -f "$work/runs/$node".*
  (
    cd "$directory" || exit
    setsid -w "$binary" "N$node\\DOOR.SYS" </dev/null >"$work/runs/$node.out" 2>"$work/runs/$node.err" &
    echo $! >"$work/runs/$node.pid"
    wait $!
    echo $? >"$work/runs/$node.status"
  ) 2>/dev/null &
  started[node]=$!
}

# The lines of the database on the brick that begin with the caller's name.
caller_lines() { grep -c "^$(caller_name "$1") " "$brick/bbs/tamrix.dat" 2>/dev/null; }

# The checks after a round, the runs given by the label; killed nodes are
# left out of the update check.
check_round() {
  local label=$1 node status found
  shift
  local killed=" $* "
  if [ ! -f "$brick/bbs/tamrix.dat" ]; then
    fail "$label: the database is gone (in its directory: $(ls "$brick/bbs" | tr '\n' ' '))"
    emptied=$((emptied + 1))
  elif [ ! -s "$brick/bbs/tamrix.dat" ]; then
    fail "$label: the database is empty"
    emptied=$((emptied + 1))
  else
    local lines c
    lines=$(grep -c $'\r$' "$brick/bbs/tamrix.dat")
    [ "$lines" = "$callers" ] || fail "$label: $lines lines, not $callers"
    for c in $(seq 0 $((callers - 1))); do
      found=$(caller_lines "$c")
      [ "$found" = 1 ] || fail "$label: $(caller_name "$c") is in the database $found times"
    done
  fi
  for node in $(seq $((2 * per_mount))); do
    [[ $killed == *" $node "* ]] && continue
    status=$(cat "$work/runs/$node.status" 2>/dev/null || echo none)
    if [ "$status" = 0 ]; then
      succeeded=$((succeeded + 1))
      sed -n 's/^tamrix: /  /p' "$work/runs/$node.err" >>"$work/notes"
      found=$(grep -c "^$(node_caller "$node") .*$label of node $node"$'\r$' "$brick/bbs/tamrix.dat" 2>/dev/null)
      if [ "$found" != 1 ]; then
        lost=$((lost + 1))
        fail "$label: node $node exited 0, but its update is in the database $found times"
      fi
    else
      refused=$((refused + 1))
      grep -q '^tamrix: ' "$work/runs/$node.err" ||
        fail "$label: node $node exited with $status and said nothing on standard error"
      sed -n 's/^tamrix: /  /p' "$work/runs/$node.err" >>"$work/refusals"
    fi
  done
  [ -e "$brick/bbs/tamrix.tmp" ] && fail "$label: the work file was left"
  local name
  for name in $(ls -A "$brick/bbs"); do
    case $name in
      tamrix.dat | tamrix.lck | n[0-9]* | after) ;;
      *) fail "$label: left behind: $name" ;;
    esac
  done
}

# Waits for the runs of the round; false when the deadline passed.
wait_runs() {
  local node
  for node in $(seq $((2 * per_mount))); do wait "${started[node]}" 2>/dev/null; done
  [ ! -e "$work/hung" ]
}

scenario() {
  started=()
  succeeded=0 refused=0 lost=0 emptied=0 killed_runs=0
  arm
  mkdir "${mounts[0]}/bbs" || broken "the volume cannot be written"
  make_database "$callers" "${mounts[0]}/bbs/tamrix.dat"
  local round node start span=2000
  for round in $(seq "$rounds"); do
    arm
    for node in $(seq $((2 * per_mount))); do drop_file_for "$node" "Round $round of node $node"; done
    start=$(date +%s%N)
    for node in $(seq $((2 * per_mount))); do start_run "$node"; done
    wait_runs || return 1
    [ "$round" = 1 ] && span=$((($(date +%s%N) - start) / 1000000 + 20))
    check_round "Round $round"
  done
  local normal="$succeeded exited 0, $refused refused, $lost updates lost"

  # Killed at random: of the sixteen runs, about one in three is killed
  # (its whole process group) within the span of a round. The next run, for
  # a caller the database does not hold, finishes what a killed one left.
  local victims killers after status
  succeeded=0 refused=0 lost=0
  for round in $(seq "$rounds"); do
    arm
    for node in $(seq $((2 * per_mount))); do drop_file_for "$node" "Killed round $round of node $node"; done
    victims=() killers=()
    for node in $(seq $((2 * per_mount))); do
      start_run "$node"
      [ $((RANDOM % 3)) = 0 ] && victims+=("$node")
    done
    for node in "${victims[@]}"; do
      (
        ms=$(((RANDOM * 32768 + RANDOM) % span))
        sleep "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
        [ -s "$work/runs/$node.pid" ] && kill -KILL -- -"$(cat "$work/runs/$node.pid")" 2>/dev/null
      ) &
      killers+=($!)
    done
    wait_runs || return 1
    for node in "${killers[@]}"; do wait "$node"; done
    killed_runs=$((killed_runs + ${#victims[@]}))
    after=$(((round % 2) * per_mount + 1))
    mkdir -p "$(mount_of "$after")/bbs/after"
    make_drop_file "Caller 999999" "After killed round $round" "$(mount_of "$after")/bbs/after/DOOR.SYS"
    (cd "$(mount_of "$after")/bbs" && exec setsid -w "$binary" 'AFTER\DOOR.SYS' </dev/null \
      >"$work/runs/after.out" 2>"$work/runs/after.err")
    status=$?
    [ $status = 0 ] || fail "killed round $round: the next run through $(mount_of "$after")" \
      "exited with $status: $(cat "$work/runs/after.err")"
    [ -e "$work/hung" ] && return 1
    check_round "Killed round $round" "${victims[@]}"
  done
  local killed="$succeeded exited 0, $refused refused, $lost updates lost; $killed_runs killed"

  cut_between_commands || return 1
  echo "without kills: $normal"
  echo "with kills: $killed"
  echo "cut between DEL and REN: $finished of $cuts finished by the next run on the other host"
  # What the runs said on standard error, the same lines counted once each,
  # the mount point's name in place of either mount's.
  local said
  for said in notes refusals; do
    [ -s "$work/$said" ] || continue
    [ $said = notes ] && echo "what runs that exited 0 said:" || echo "what the refused runs said:"
    sed "s#$work/m[12]/#MOUNT/#g" "$work/$said" | sort | uniq -c | sort -rn | head -n 20
  done
  finish "glusterfs: two clients with the default mount options ($mount_options)," \
    "$callers callers, $per_mount runs through each mount at once, $rounds rounds each way;" \
    "databases emptied or gone: $emptied"
}

# A run of the node through its mount with the given COMSPEC, waited for;
# its exit status in runs/N.status.
run_now() {
  local node=$1 comspec=$2
  (cd "$(mount_of "$node")/bbs" && COMSPEC=$comspec exec setsid -w "$binary" "N$node\\DOOR.SYS" \
    </dev/null >"$work/runs/$node.out" 2>"$work/runs/$node.err")
  echo $? >"$work/runs/$node.status"
}

# The run's interpreter ends its whole process group at REN: the database
# deleted, the new one in the work file. The next run, on the other host,
# must finish that replacement and make its own update; the host's client
# has looked the database up within the last second (its own run before).
cut_between_commands() {
  printf '#!/bin/sh\ncase "$*" in *ren*) kill -KILL 0 ;; esac\nexec "%s" "$@"\n' "$interpreter" >"$work/cut"
  chmod +x "$work/cut"
  cuts=0 finished=0
  local turn cut next status
  for turn in $(seq 4); do
    arm
    cut=$(((turn % 2) * per_mount + 1))
    next=$((((turn + 1) % 2) * per_mount + 2))
    drop_file_for "$next" "Before cut $turn of node $next"
    run_now "$next" "$interpreter"
    drop_file_for "$cut" "Cut $turn of node $cut"
    drop_file_for "$next" "After cut $turn of node $next"
    { run_now "$cut" "$work/cut"; } 2>/dev/null
    run_now "$next" "$interpreter"
    [ -e "$work/hung" ] && return 1
    cuts=$((cuts + 1))
    status=$(cat "$work/runs/$cut.status")
    [ "$status" = 137 ] || fail "cut $turn: the run to be cut at REN ended $status: $(cat "$work/runs/$cut.err")"
    # The cut run's update is in the replacement that the next run finishes.
    if grep -q "^$(node_caller "$cut") .*Cut $turn of node $cut"$'\r$' "$brick/bbs/tamrix.dat" 2>/dev/null; then
      finished=$((finished + 1))
    else
      fail "cut $turn: the next run did not finish the replacement; it exited" \
        "$(cat "$work/runs/$next.status") and said: $(cat "$work/runs/$next.err")"
    fi
    check_round "After cut $turn" $(seq $((2 * per_mount)) | grep -vx "$next")
  done
  [ "$finished" = "$cuts" ] ||
    fail "$((cuts - finished)) of $cuts replacements cut between DEL and REN were not finished"
}

if [ "${1:-}" = inside ]; then
  inside "$2"
  exit
fi

[ "$(id -u)" = 0 ] || skip "a GlusterFS volume and its FUSE mounts need root"
[ -c /dev/fuse ] || skip "no /dev/fuse"
{ : <>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened"
require_tools glusterd gluster mount.glusterfs ip unshare mountpoint timeout
unshare --net --mount --pid --fork ip link add tamrix0 type veth peer name tamrix1 2>/dev/null ||
  skip "no namespace with a veth pair can be made here"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
# Ended with its process namespace whatever happens: what the namespace's
# first process leaves ends with it.
timeout -s KILL $((rounds * 2 * 20 + 300)) \
  unshare --net --mount --pid --fork --kill-child --mount-proc bash "$0" inside "$work"
status=$?

# Nothing of the namespace may be left: no process in it, no mount.
if [ -s "$work/namespace" ]; then
  namespace=$(cat "$work/namespace")
  for link in /proc/[0-9]*/ns/net; do
    [ "$(readlink "$link" 2>/dev/null)" = "$namespace" ] || continue
    pid=${link#/proc/}
    pid=${pid%%/*}
    echo "FAIL left running: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    kill -KILL "$pid" 2>/dev/null
    status=1
  done
fi
grep -F "$work" /proc/mounts && { echo "FAIL left mounted"; status=1; }
exit $status
