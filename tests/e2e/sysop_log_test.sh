#!/usr/bin/env bash
# The sysop's log: every run, whatever its outcome, appends exactly one line
# "TIME tamrix[PID]: NODE_DIR: CALLER: OUTCOME" to the TAMRIX_LOG file, a
# failure's outcome being the text of its line on standard error;
# TAMRIX_LOG=none leaves none; a log that is a link, no regular file or
# cannot be written gets one warning and the run goes on as ever; a new log
# file is private but for the database's group; tamrix-door's own failures,
# and a run that a signal ended under it, reach the same log; a failure on a
# terminal is logged though its line stays off the screen; by default the
# line goes to the system log's socket, and without one nowhere.
set -u
source "$(dirname "$0")/../faults/lib.sh"
door=${TAMRIX_DOOR:?}
listener=${TAMRIX_LOG_LISTENER:?}

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
unset TAMRIX_LOG
cases=0
time_pattern='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'

# A node of five callers with the drop file of caller 1.
fresh_node() {
  rm -rf "$1"
  mkdir -p "$1"
  make_node "$1" 5
}

# The drop file's line given replaced.
set_drop_line() {
  local file=$1 number=$2 text=$3
  awk -v number="$number" -v text="$text" 'BEGIN { ORS = "\r\n" }
    { sub(/\r$/, "") } NR == number { $0 = text } { print }' "$file" >"$file.new"
  mv "$file.new" "$file"
}

# The log's lines, its "TIME PROGRAM[PID]: " left out where it has that form.
log_lines() {
  sed -E "s/^$time_pattern ([a-z-]+)\[[0-9]+\]: /\1: /" "$1"
}

# The run's log holds one line, "tamrix: " and the line given.
expect_one_line() {
  local log=$1 expected=$2 what=$3
  if [ "$(wc -l <"$log")" != 1 ]; then
    fail "$what: the log has $(wc -l <"$log") lines: $(cat -A "$log")"
    return
  fi
  grep -Eq "^$time_pattern tamrix(-door)?\[[0-9]+\]: " "$log" ||
    fail "$what: no time and program first: $(cat "$log")"
  [ "$(log_lines "$log")" = "$expected" ] ||
    fail "$what: the log has \"$(log_lines "$log")\", not \"$expected\""
}

# --- One line per outcome ---------------------------------------------------

placeholder_node() { set_drop_line "$1/DOOR.SYS" 12 '123-456-7890'; }
new_caller_node() { set_drop_line "$1/DOOR.SYS" 10 'Nora Quist'; }
blank_name_node() { set_drop_line "$1/DOOR.SYS" 10 '   '; }
control_name_node() { set_drop_line "$1/DOOR.SYS" 10 $'J\x81rg\x1b[2J\x07 M\x7f'; }
short_drop_node() { head -5 "$1/DOOR.SYS" >"$1/d" && mv "$1/d" "$1/DOOR.SYS"; }
no_database_node() { rm "$1/tamrix.dat"; }
hidden_ctrl_z_node() { printf '\032Caller 000009, appended\r\n' >>"$1/tamrix.dat"; }
two_spellings_node() { cp "$1/tamrix.dat" "$1/TAMRIX.DAT"; }
locked_node() { hold_lock "$1" 30; }
plain_node() { :; }

unlock() {
  [ -n "${holder:-}" ] || return 0
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  holder=
}

no_line_outcome="no line for the caller; nothing changed (seed one with printf 'NAME\\r\\n' >> tamrix.dat, or set TAMRIX_NEW_CALLERS=add)"
# name|set-up|environment (a;b)|drop file|exit status|the caller ("-": none read)|the outcome
# ("error": the standard-error line's text)
caller=$(caller_name 1)
rows=(
  "updated|plain_node||DOOR.SYS|0|$caller|updated 1 line"
  "updated, a placeholder kept|placeholder_node|TAMRIX_KEEP=123-456-7890|DOOR.SYS|0|$caller|updated 1 line; kept the record's own home phone (placeholders in the drop file)"
  "added|new_caller_node|TAMRIX_NEW_CALLERS=add|DOOR.SYS|0|Nora Quist|added"
  "no line for the caller|new_caller_node||DOOR.SYS|0|Nora Quist|$no_line_outcome"
  "no caller name|blank_name_node||DOOR.SYS|0|-|no caller name in the drop file; nothing changed"
  "missing drop file|plain_node||NONE.SYS|1|-|error"
  "short drop file|short_drop_node||DOOR.SYS|1|-|error"
  "missing database|no_database_node||DOOR.SYS|1|$caller|error"
  "lock not had in time|locked_node|TAMRIX_LOCK_WAIT=0|DOOR.SYS|1|$caller|error"
  "hidden Ctrl-Z|hidden_ctrl_z_node||DOOR.SYS|1|$caller|error"
  "two spellings of tamrix.dat|two_spellings_node||DOOR.SYS|1|$caller|error"
  "a drop file DOS cannot name|plain_node||$(printf 'x%.0s' $(seq 1 140)).SYS|1|-|error"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name setup environment drop status caller outcome <<<"$row"
  node=$work/node
  fresh_node "$node"
  "$setup" "$node"
  IFS=';' read -r -a variables <<<"$environment"
  (cd "$node" && exec env TAMRIX_LOG="$work/run.log" "${variables[@]}" setsid -w "$binary" "$drop" \
    </dev/null >"$node/.out" 2>"$node/.err")
  code=$?
  unlock
  cases=$((cases + 1))
  [ "$code" = "$status" ] || fail "$name: exit status $code, not $status: $(cat "$node/.err")"
  if [ "$outcome" = error ]; then
    [ "$(wc -l <"$node/.err")" = 1 ] || fail "$name: standard error has $(wc -l <"$node/.err") lines"
    outcome=$(sed -n 's/^tamrix: //p' "$node/.err")
    [ -n "$outcome" ] || fail "$name: no tamrix: line on standard error"
  else
    [ -s "$node/.err" ] && fail "$name: standard error has: $(cat "$node/.err")"
  fi
  expect_one_line "$work/run.log" "tamrix: $node: $caller: $outcome" "$name"
  rm -f "$work/run.log"
done

# A caller's control bytes are written as \xNN, the others by their glyphs.
node=$work/node
fresh_node "$node"
control_name_node "$node"
(cd "$node" && TAMRIX_LOG=../run.log exec setsid -w "$binary" </dev/null >/dev/null 2>&1)
cases=$((cases + 1))
expect_one_line "$work/run.log" "tamrix: $node: Jürg\\x1B[2J\\x07 M\\x7F: $no_line_outcome" \
  "a name with control bytes, a log named from the node directory"
rm -f "$work/run.log"

# A working directory that the host cannot name: the run is refused, its
# line logged too.
gone=$work/gone
mkdir "$gone"
make_node "$gone" 5
cp -R "$gone" "$work/gone.copy"
(cd "$gone" && rm -rf "$gone" && TAMRIX_LOG=$work/run.log exec setsid -w "$binary" \
  </dev/null >/dev/null 2>"$work/gone.err")
code=$?
cases=$((cases + 1))
[ "$code" = 1 ] || fail "a removed working directory: exit status $code"
expect_one_line "$work/run.log" "tamrix: .: -: $(sed -n 's/^tamrix: //p' "$work/gone.err")" \
  "a removed working directory"
rm -f "$work/run.log"

# --- No log, and logs that are refused ---------------------------------------

# The run went as ever: exit 0, the database updated, nothing but the
# warning (a line naming the log file and the cause) on standard error.
expect_good_run() {
  local node=$1 what=$2 cause=$3
  grep -q "Comment of the run"$'\r$' "$node/tamrix.dat" || fail "$what: the database was not updated"
  if [ -z "$cause" ]; then
    [ -s "$node/.err" ] && fail "$what: standard error has: $(cat "$node/.err")"
    return
  fi
  [ "$(wc -l <"$node/.err")" = 1 ] && grep -q "^tamrix: the log file .*: $cause; this run's line is not in it$" "$node/.err" ||
    fail "$what: standard error has \"$(cat "$node/.err")\", not one warning that the log is $cause"
}

node=$work/node
fresh_node "$node"
(cd "$node" && TAMRIX_LOG=none exec setsid -w "$binary" </dev/null >"$node/.out" 2>"$node/.err")
code=$?
cases=$((cases + 1))
[ "$code" = 0 ] || fail "none: exit status $code"
expect_good_run "$node" none ""
[ -e "$node/none" ] && fail "none: a file named none was made"

printf 'the log before\n' >"$work/target.log"
link_log() { ln -s "$work/target.log" "$1"; }
hard_link_log() { ln "$work/target.log" "$1"; }
fifo_log() { mkfifo "$1"; }
directory_log() { mkdir "$1"; }
# name|how the log is made|the cause on standard error|the log file's path (in the node)
refusals=(
  "a symbolic link|link_log|a symbolic link, not followed|run.log"
  "a hard link|hard_link_log|a file of 2 names (a hard link), not used|run.log"
  "a FIFO nobody reads|fifo_log|No such device or address|run.log"
  "a directory|directory_log|Is a directory|run.log"
  "in no directory|:|No such file or directory|missing/run.log"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name make cause path <<<"$row"
  fresh_node "$node"
  "$make" "$node/$path"
  (cd "$node" && TAMRIX_LOG=$path exec timeout 60 setsid -w "$binary" </dev/null >"$node/.out" 2>"$node/.err")
  code=$?
  cases=$((cases + 1))
  [ "$code" = 0 ] || fail "a log that is $name: exit status $code"
  expect_good_run "$node" "a log that is $name" "$cause"
  [ "$(cat "$work/target.log")" = "the log before" ] || fail "a log that is $name: its target was written"
done
# A FIFO that a reader holds open is no regular file either: refused, and
# the run never waits for the reader.
fresh_node "$node"
mkfifo "$node/run.log"
sleep 60 <>"$node/run.log" &
reader=$!
(cd "$node" && TAMRIX_LOG=run.log exec timeout 60 setsid -w "$binary" </dev/null >"$node/.out" 2>"$node/.err")
code=$?
kill "$reader"
wait "$reader" 2>/dev/null
cases=$((cases + 1))
[ "$code" = 0 ] || fail "a FIFO with a reader: exit status $code"
expect_good_run "$node" "a FIFO with a reader" "not a regular file"

# A log in a directory this user may not write, and a new log's mode and
# group: the database's group, the group's permissions at most (needs root).
if [ "$(id -u)" = 0 ]; then
  require_tools setpriv
  fresh_node "$node"
  chown -R 65534:65534 "$node"
  mkdir "$work/closed"
  (cd "$node" && TAMRIX_LOG=$work/closed/run.log exec setsid -w setpriv --reuid=65534 \
    --regid=65534 --clear-groups -- "$binary" </dev/null >"$node/.out" 2>"$node/.err")
  code=$?
  cases=$((cases + 1))
  [ "$code" = 0 ] || fail "a log in a directory this user may not write: exit status $code"
  expect_good_run "$node" "a log in a directory this user may not write" "Permission denied"

  # database mode|umask|the new log's mode
  for row in 660:000:660 640:000:640 600:000:600 664:022:660; do
    IFS=: read -r mode mask expected <<<"$row"
    fresh_node "$node"
    chgrp 1 "$node/tamrix.dat"
    chmod "$mode" "$node/tamrix.dat"
    (umask "$mask" && cd "$node" && TAMRIX_LOG=run.log exec setsid -w "$binary" </dev/null >/dev/null 2>&1)
    cases=$((cases + 1))
    [ "$(stat -c %a:%g "$node/run.log")" = "$expected:1" ] ||
      fail "a new log beside a database of mode $mode, umask $mask: $(stat -c %a:%g "$node/run.log"), not $expected:1"
  done
else
  echo "skipped: a log this user may not write, and a new log's group (needs root)"
fi
# A log that is there keeps its mode; the next run's line goes after the last.
fresh_node "$node"
printf 'an earlier line\n' >"$node/run.log"
chmod 644 "$node/run.log"
(cd "$node" && TAMRIX_LOG=run.log exec setsid -w "$binary" </dev/null >/dev/null 2>&1)
cases=$((cases + 1))
[ "$(stat -c %a "$node/run.log")" = 644 ] || fail "an earlier log's mode became $(stat -c %a "$node/run.log")"
[ "$(head -1 "$node/run.log")" = "an earlier line" ] && [ "$(wc -l <"$node/run.log")" = 2 ] ||
  fail "an earlier log: $(cat "$node/run.log")"

# --- tamrix-door -------------------------------------------------------------

# The door's own failures, one line each; a run through the door, its log
# named from the door's working directory.
bbs=$work/bbs
mkdir -p "$bbs"
fresh_node "$bbs/node"
tr -d '\r' <"$bbs/node/DOOR.SYS" >"$bbs/door.sys"
# name|arguments|the cause the door gives
door_rows=(
  "no node directory|-d $bbs/missing door.sys|node directory $bbs/missing: No such file or directory"
  "no drop file|-d $bbs/node none.sys|drop file none.sys: No such file or directory"
)
for row in "${door_rows[@]}"; do
  IFS='|' read -r name arguments cause <<<"$row"
  read -r -a words <<<"$arguments"
  (cd "$bbs" && TAMRIX_LOG=door.log exec setsid -w "$door" "${words[@]}" </dev/null >/dev/null 2>"$bbs/.err")
  code=$?
  cases=$((cases + 1))
  [ "$code" = 1 ] || fail "door, $name: exit status $code"
  grep -qxF "tamrix-door: $cause" "$bbs/.err" || fail "door, $name: standard error has $(cat "$bbs/.err")"
  node_dir=${words[1]}
  expect_one_line "$bbs/door.log" "tamrix-door: $node_dir: -: $cause" "door, $name"
  rm -f "$bbs/door.log"
done
(cd "$bbs" && TAMRIX_LOG=door.log exec setsid -w "$door" -d node door.sys </dev/null >/dev/null 2>"$bbs/.err")
code=$?
cases=$((cases + 1))
[ "$code" = 0 ] || fail "a run through the door: exit status $code: $(cat "$bbs/.err")"
expect_one_line "$bbs/door.log" "tamrix: $(cd "$bbs/node" && pwd -P): $(caller_name 1): updated 1 line" \
  "a run through the door"

# A run that a signal ended writes no line of its own: the door writes it.
# A stand-in tamrix beside a copy of the door ends so.
mkdir "$work/fake"
cp "$door" "$work/fake/tamrix-door"
printf '#!/bin/sh\nkill -s TERM $$\n' >"$work/fake/tamrix"
chmod 755 "$work/fake/tamrix"
rm -f "$bbs/door.log"
(cd "$bbs" && TAMRIX_LOG=door.log exec setsid -w "$work/fake/tamrix-door" -d node door.sys \
  </dev/null >/dev/null 2>/dev/null)
code=$?
cases=$((cases + 1))
[ "$code" = 143 ] || fail "a run ended by a signal, through the door: exit status $code"
expect_one_line "$bbs/door.log" "tamrix-door: $bbs/node: -: tamrix was ended by signal 15 (Terminated)" \
  "a run ended by a signal, through the door"

# --- Standard error the screen -------------------------------------------------

# A BBS that gives the door a terminal for both streams: the failure's line
# stays off the screen, and the log still gets it.
require_tools tmux
fresh_node "$node"
rm -f "$work/run.log" "$work/pane.rc"
echo 'set -g remain-on-exit on' >"$work/tmux.conf"
tmux -L "tamrix-log-$$" -f "$work/tmux.conf" new-session -d -x 80 -y 25 \
  "cd '$node' && TAMRIX_LOG='$work/run.log' TAMRIX_PROMPT_WAIT=0 '$binary' NONE.SYS; echo \$? >'$work/pane.rc'"
poll 600 0.05 test -s "$work/pane.rc"
pane=$(tmux -L "tamrix-log-$$" capture-pane -p)
tmux -L "tamrix-log-$$" kill-server 2>/dev/null
cases=$((cases + 1))
grep -q '^tamrix: ' <<<"$pane" && fail "on a terminal: the line reached the screen: $pane"
grep -q 'File not found' <<<"$pane" || fail "on a terminal: no report on the screen: $pane"
[ "$(cat "$work/pane.rc" 2>/dev/null)" = 1 ] || fail "on a terminal: exit status $(cat "$work/pane.rc" 2>/dev/null)"
expect_one_line "$work/run.log" "tamrix: $node: -: none.sys: no such file in $node (File not found)" \
  "a failure on a terminal"

# --- The system log ----------------------------------------------------------

# In a mount namespace of its own, a /dev of a few devices, with or without
# the system log's socket, the listener's messages in syslog.out.
in_private_dev() {
  local with_socket=$1
  shift
  unshare -m --propagation private bash -c '
    set -e
    work=$1 listener=$2 with_socket=$3
    shift 3
    mount -t tmpfs tmpfs "$work/dev"
    for device in null zero urandom; do
      touch "$work/dev/$device"
      mount --bind "/dev/$device" "$work/dev/$device"
    done
    if [ "$with_socket" = 1 ]; then
      "$listener" "$work/dev/log" >"$work/syslog.out" &
      until grep -q "^ready$" "$work/syslog.out" 2>/dev/null; do sleep 0.01; done
    fi
    mount --bind "$work/dev" /dev
    set +e
    "$@"
    code=$?
    if [ "$with_socket" = 1 ]; then
      "$listener" --send /dev/log end
      wait
    fi
    exit $code' in_private_dev "$work" "$listener" "$with_socket" "$@"
}

mkdir "$work/dev"
if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  # name|socket (1: a listener at /dev/log)|directory|program|arguments|exit status|the one
  # message (an extended pattern; none: no message)
  syslog_rows=(
    "a run, facility user, severity info|1|$node|$binary||0|<14>.* tamrix\[[0-9]+\]: $node: $(caller_name 1): updated 1 line"
    "the door's failure, severity error|1|$bbs|$door|-d missing door.sys|1|<11>.* tamrix-door\[[0-9]+\]: $bbs/missing: -: node directory missing: No such file or directory"
    "no socket|0|$node|$binary||0|none"
  )
  for row in "${syslog_rows[@]}"; do
    IFS='|' read -r name with_socket directory program arguments status message <<<"$row"
    read -r -a words <<<"$arguments"
    fresh_node "$node"
    rm -f "$work/syslog.out"
    in_private_dev "$with_socket" bash -c 'd=$1 && shift && cd "$d" && exec setsid -w "$@" </dev/null >/dev/null 2>"$d/.err"' \
      run "$directory" "$program" "${words[@]}"
    code=$?
    cases=$((cases + 1))
    [ "$code" = "$status" ] || fail "syslog, $name: exit status $code"
    [ "$program" = "$binary" ] && expect_good_run "$directory" "syslog, $name" ""
    messages=$(grep -v '^ready$' "$work/syslog.out" 2>/dev/null)
    if [ "$message" = none ]; then
      [ -z "$messages" ] || fail "syslog, $name: the socket got $messages"
    else
      [ "$(wc -l <<<"$messages")" = 1 ] && grep -Eq "^$message$" <<<"$messages" ||
        fail "syslog, $name: the socket got $(cat -A <<<"$messages")"
    fi
  done
else
  echo "skipped: the system log (a mount namespace of its own needs root)"
fi

finish "sysop's log: $cases cases"
