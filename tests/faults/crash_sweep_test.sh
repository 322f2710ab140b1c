#!/usr/bin/env bash
# The run killed at its system calls in turn, with strace's fault injection.
# After each kill "tamrix.dat" must hold the old or the new database, or be
# absent with the whole new one in "tamrix.tmp" (the delete done, the rename
# not); no other file may be left; and the next run must succeed (after the
# sysop's rename in the last case).
#
#   1. inject=all:signal=KILL:when=K for K = 1, 2, ... until a run completes
#      (strace counts each system call, in each process, on its own);
#   2. every system call of the run from its lock on, one kill each;
#   3. every system call of each command interpreter run, from its first
#      look at the directory on;
#   4. a hangup (with SOAK=1 also terminate, interrupt, quit and broken pipe)
#      at every system call of the run from its lock on: the replacement is
#      never cut in half, and the signal still ends the run;
#   5. every system call of a run with TAMRIX_BACKUP=1 and an older backup,
#      from its lock on, one kill each: tamrix.bak is left the older backup,
#      the old database or absent, and after the next run it is the database
#      that run found.
#
#   crash_sweep_test.sh [PART[:I/N]]: one part (CTest runs each as a test of
#   its own, side by side), or all of them one after the other; with I/N, of
#   the K of 1. or the calls that a part of 2., 4. or 5. sweeps, only the
#   I-th of each N.
# ctest parts: count:1/3 count:2/3 count:3/3 kill:1/3 kill:2/3 kill:3/3 del ren signals:1/3
# ctest parts: signals:2/3 signals:3/3 backup:1/3 backup:2/3 backup:3/3
set -u
source "$(dirname "$0")/lib.sh"
choose_part "$0" "$@"
share_index=${share%/*}
shares=${share#*/}
[[ $share_index =~ ^[0-9]+$ && $shares =~ ^[0-9]+$ ]] && [ "$share_index" -ge 1 ] &&
  [ "$share_index" -le "$shares" ] || { echo "FAIL no share $share"; exit 2; }
case $part:$shares in
  *:1 | count:* | kill:* | signals:* | backup:*) ;;
  *) echo "FAIL the part $part is not shared out"; exit 2 ;;
esac
require_strace

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
# A small database is written in a few blocks; the long run's spans several
# read-ahead blocks too.
callers=$(runs 40 3000)
jobs=$(($(nproc) / 2))
[ $jobs -lt 2 ] && jobs=2
[ $jobs -gt 6 ] && jobs=6
mkdir "$work/base"
make_node "$work/base" "$callers"
cp "$work/base/tamrix.dat" "$work/old.dat"
new_database_of "$work/base" "$work/new.dat"
cmp -s "$work/old.dat" "$work/new.dat" && { fail "the run changes nothing"; exit 1; }

# The command interpreter that the run starts: the shipped one, under strace
# for the one command named by KILL_VERB.
cat >"$work/cmdkill" <<EOF
#!/bin/sh
if [ "\$2" = "\$KILL_VERB" ]; then
  exec strace -o "\$KILL_TRACE" \$KILL_STRACE "$interpreter" "\$@"
fi
exec "$interpreter" "\$@"
EOF
chmod +x "$work/cmdkill"

# One run of a fresh copy of the node, under strace with the arguments, or
# with the command interpreter under strace (KILL_VERB set). Writes the
# outcome to the node's .result: "completed" or "killed", and the state.
cut_run() {
  local node=$1 pid
  shift
  cp "$work/base/DOOR.SYS" "$work/base/tamrix.dat" "$node/"
  [ -n "${TAMRIX_BACKUP:-}" ] && cp "$work/older.bak" "$node/tamrix.bak"
  (cd "$node" && exec setsid -w strace -o "$node/.trace" "$@" "$binary" \
    </dev/null >"$node/.out" 2>"$node/.err") &
  pid=$!
  # strace ends itself with the signal that killed the run: no job notice.
  wait $pid 2>/dev/null
  wait_session $pid || echo "a process of the run did not end" >>"$node/.problems"
  local outcome=completed
  grep -q 'killed by SIG' "$node/.trace" "$node/.child" 2>/dev/null && outcome=killed
  local state
  state=$(database_state "$node" "$work/old.dat" "$work/new.dat")
  [ "$state" = damaged ] && echo "database damaged" >>"$node/.problems"
  local stray
  stray=$(stray_files "$node")
  [ -n "${TAMRIX_BACKUP:-}" ] && stray=$(grep -vx tamrix.bak <<<"$stray")
  [ -n "$stray" ] && echo "left behind: $stray" >>"$node/.problems"
  echo "$outcome $state" >"$node/.result"
  [ -n "${TAMRIX_BACKUP:-}" ] && expect_backup "$node" older old absent
  # A node just as it was before gives what the undisturbed run gave.
  [ "$state" = old ] && [ ! -e "$node/tamrix.tmp" ] && [ ! -e "$node/tamrix.bak" ] && return
  COMSPEC=$interpreter run_in "$node"
  expect_rename_finished "$node" "$state"
  [ "$(database_state "$node" "$work/old.dat" "$work/new.dat")" = new ] ||
    echo "the next run did not give the new database" >>"$node/.problems"
  # The next run kept the database it found, once its rename was finished.
  [ -n "${TAMRIX_BACKUP:-}" ] && expect_backup "$node" "$([ "$state" = old ] && echo old || echo new)"
}

# With TAMRIX_BACKUP set, the node's tamrix.bak is one of the files named
# (older: the older backup, old or new: that database; absent: none).
expect_backup() {
  local node=$1 file
  shift
  for file; do
    case $file in
      absent) [ -e "$node/tamrix.bak" ] || return 0 ;;
      older) cmp -s "$node/tamrix.bak" "$work/older.bak" && return 0 ;;
      *) cmp -s "$node/tamrix.bak" "$work/$file.dat" && return 0 ;;
    esac
  done
  echo "tamrix.bak is none of: $*" >>"$node/.problems"
}

# Runs cut_run for each line of arguments on standard input, a few at once.
# Each line: a label, then strace's arguments; "child VERB" before them puts
# the command interpreter for VERB under strace instead.
sweep() {
  local label args index=0
  while read -r label args; do
    index=$((index + 1))
    local node=$work/k$index
    mkdir "$node"
    echo "$label" >"$node/.label"
    if [[ $label == child:* ]]; then
      local verb=${label#child:}
      verb=${verb%%:*}
      (KILL_VERB=$verb KILL_TRACE=$node/.child KILL_STRACE="$args" COMSPEC=$work/cmdkill \
        cut_run "$node") &
    else
      # shellcheck disable=SC2086
      cut_run "$node" $args &
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  done
  wait
}

# Tallies the nodes of a sweep and clears them away.
kills=0
states=""
tally() {
  local node
  for node in "$work"/k*; do
    [ -d "$node" ] || continue
    local label result
    label=$(cat "$node/.label")
    result=$(cat "$node/.result" 2>/dev/null || echo "no result")
    [ -f "$node/.problems" ] && fail "$label: $(tr '\n' ';' <"$node/.problems") ($result)"
    local signal=${label%%:*}
    if [[ $signal == SIG* && $signal != SIGKILL ]]; then
      [ "${result#* }" = moved ] && fail "$label: the replacement was cut in half"
      case $signal in
        SIGHUP | SIGTERM | SIGPIPE) [[ $result == killed* ]] || fail "$label: the signal was lost" ;;
      esac
    fi
    [[ $result == killed* ]] && kills=$((kills + 1))
    states+="${result#* } "
    rm -rf "$node"
  done
}

# The system calls of a trace (no -f), from the first that matches the
# pattern on: "NAME K" for the K-th call of NAME.
calls_from() {
  awk -v pattern="$2" '
    /^(\+\+\+|---)/ { next }
    {
      name = $0; sub(/\(.*/, "", name)
      count[name]++
      if (!from && $0 ~ pattern) from = 1
      if (from) print name, count[name]
    }' "$1"
}

# 1. K = 1, 2, ... until a run completes, a batch of K at a time; a share
# takes its K of each batch, and stops after the batch where one of its own
# completes (a run that completes at K does at every later K too). The batch
# is the same on every machine, and so are the shares' K.
sweep_by_count() {
  local first=1 batch=24 completed=0 k
  while [ $completed -eq 0 ] && [ $first -lt 5000 ]; do
    for k in $(seq $first $((first + batch - 1))); do
      [ $(((k - 1) % shares)) -eq $((share_index - 1)) ] || continue
      echo "all:when=$k -f -e inject=all:signal=KILL:when=$k"
    done | sweep
    grep -q '^completed' "$work"/k*/.result 2>/dev/null && completed=1
    first=$((first + batch))
    tally
  done
  [ $completed -eq 1 ] || fail "no run completed up to K = $first"
  echo "SIGKILL by count (share $share): runs cut up to K = $((first - 1)), $kills ended by it"
}

# The calls of an undisturbed run from its lock on, one "NAME K" a line.
calls_of_run() {
  local node=$work/trace
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/base/tamrix.dat" "$node/"
  [ -n "${TAMRIX_BACKUP:-}" ] && cp "$work/older.bak" "$node/tamrix.bak"
  (cd "$node" && setsid -w strace -o "$node/.trace" "$binary" </dev/null >/dev/null 2>&1)
  run_calls=$(calls_from "$node/.trace" 'tamrix\.(lck|dat)')
  rm -rf "$node"
  [ -n "$run_calls" ] || fail "the trace of the run shows no lock and no database"
}

# 2. and 4. Every call of the run from its lock on, with the signal.
sweep_every_call() {
  local signal=$1 before=$kills calls
  calls=$(awk -v which="$share_index" -v shares="$shares" '(NR - 1) % shares == which - 1' \
    <<<"$run_calls")
  while read -r name k; do
    # A signal at the run's very exit comes too late to end it.
    [ "$signal" != KILL ] && [ "$name" = exit_group ] && continue
    echo "SIG$signal:$name:$k -e trace=$name -e inject=$name:signal=$signal:when=$k"
  done <<<"$calls" | sweep
  tally
  echo "SIG$signal at every call of the run (share $share): $(wc -l <<<"$calls") calls, $((kills - before)) ended by it"
}

# 3. Every call of each command interpreter run, from its first look at the
# directory on.
sweep_interpreter() {
  local verb=$1 node=$work/trace
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/base/tamrix.dat" "$node/"
  (cd "$node" && KILL_VERB=$verb KILL_TRACE=$node/.child KILL_STRACE="" COMSPEC=$work/cmdkill \
    setsid -w "$binary" </dev/null >/dev/null 2>&1)
  local list
  list=$(calls_from "$node/.child" '^getcwd')
  [ -n "$list" ] || fail "the trace of \"$verb\" shows no look at the directory"
  local before=$kills
  while read -r name k; do
    echo "child:$verb:$name:$k -e trace=$name -e inject=$name:signal=KILL:when=$k"
  done <<<"$list" | sweep
  tally
  echo "SIGKILL at every call of \"$verb\": $(wc -l <<<"$list") calls, $((kills - before)) ended by it"
  rm -rf "$node"
}

wanted count && sweep_by_count
if wanted kill || wanted signals; then calls_of_run; fi
wanted kill && sweep_every_call KILL
wanted del && sweep_interpreter del
wanted ren && sweep_interpreter ren
if wanted signals; then
  for signal in HUP $(runs "" "TERM INT QUIT PIPE"); do sweep_every_call "$signal"; done
fi
# 5. With a backup asked for, and an older one in place.
if wanted backup; then
  printf 'an older backup\r\n' >"$work/older.bak"
  export TAMRIX_BACKUP=1
  calls_of_run
  grep -q '^link' <<<"$run_calls" || fail "the trace of the run with a backup shows no link"
  sweep_every_call KILL
  unset TAMRIX_BACKUP
fi
for state in old new moved; do
  printf '%s: %s  ' "$state" "$(tr ' ' '\n' <<<"$states" | grep -cx "$state")"
done
echo
finish "crash sweep ($part, share $share): $callers callers, $kills runs ended by a signal"
