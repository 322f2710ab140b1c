# What the fault tests share: node directories with a caller database and a
# drop file, runs of the built program that leave the tester's terminal alone,
# and the states the database may be found in afterwards. Sourced, not run.
#
# SOAK=1 makes each test run its long version (make soak). A test of parts
# chooses its part with choose_part (tests/support/parts.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../support/parts.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/poll.sh"

binary=${TAMRIX_BINARY:?}
interpreter=${TAMRIX_COMMAND:-$(dirname "$binary")/command}
lock_holder=${TAMRIX_HOLD_LOCK:-$(dirname "$binary")/tests/hold_lock}
soak=${SOAK:-0}
failures=0
# LeakSanitizer cannot run under strace; the sanitizers' other checks stay.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# make test installs every tool a test uses (tools/packages.txt): one that is
# missing fails the test, never skips it.
require_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null && continue
    echo "FAIL $tool is missing (tools/packages.txt lists its package; make test installs it)"
    exit 1
  done
}

# strace, and a host that lets it trace (a container may forbid ptrace); where
# it cannot, the test is skipped.
require_strace() {
  require_tools strace
  strace -o /dev/null true 2>/dev/null || { echo "strace cannot trace here"; exit 77; }
}

# A fresh directory with a short name: DOS sees names in 8.3 form.
scratch_directory() { mktemp -d "${TMPDIR:-/tmp}/gXXXXXX"; }

# The test's result, with the figures measured.
finish() {
  echo "$*"
  [ "$failures" -eq 0 ] && echo "all passed" || echo "$failures failed"
  [ "$failures" -eq 0 ]
}

# count in the normal run, count with SOAK=1
runs() { [ "$soak" = 1 ] && echo "$2" || echo "$1"; }

# A caller's name in the database: "Caller 000042".
caller_name() { printf 'Caller %06d' "$1"; }

# The database of callers 0 to count-1, laid out as the program writes its
# records, CR LF.
make_database() {
  local count=$1 file=$2
  awk -v count="$count" 'BEGIN {
    for (i = 0; i < count; i++)
      printf "%-20s%-14s%-14s%-10s%-10s%-11s%s\r\n", sprintf("Caller %06d", i),
        sprintf("206-555-%04d", i % 10000), "", "01-02-94", "03-04-60", "",
        "First comment of caller " i
  }' >"$file"
}

# A DOOR.SYS of 52 lines for the caller, with the comment on line 50.
make_drop_file() {
  local name=$1 comment=$2 file=$3 line
  for line in $(seq 1 52); do
    case $line in
      10) printf '%s\r\n' "$name" ;;
      12) printf '206-555-0147\r\n' ;;
      13) printf '206-555-0193\r\n' ;;
      17) printf '11-03-94\r\n' ;;
      32) printf '04-17-61\r\n' ;;
      50) printf '%s\r\n' "$comment" ;;
      *) printf 'line %s\r\n' "$line" ;;
    esac
  done >"$file"
}

# A node directory: DOOR.SYS for caller 1 of a database of the given size.
make_node() {
  local directory=$1 callers=$2
  make_database "$callers" "$directory/tamrix.dat"
  make_drop_file "$(caller_name 1)" "Comment of the run" "$directory/DOOR.SYS"
}

# Runs the program in the directory with the arguments, in a session of its
# own (no controlling terminal: the tester's screen stays untouched), output
# in .out and .err. Gives its exit status.
run_in() {
  local directory=$1
  shift
  (cd "$directory" && exec setsid -w "$binary" "$@" </dev/null >"$directory/.out" 2>"$directory/.err")
}

# Another run holding the node's lock for the seconds given, in the
# background (its pid in holder); returns once it says it holds the lock.
hold_lock() {
  local said="" said_fd
  exec {said_fd}< <(exec "$lock_holder" "$1/tamrix.lck" "$2" 2>&1)
  holder=$!
  read -r -t 10 -u "$said_fd" said
  exec {said_fd}<&-
  [ "$said" = locked ] || fail "the lock holder did not take the lock: $said"
}

# Waits, a bounded time, until the run (its pid) waits for the lock file's
# lock: it holds the file open and sleeps between its tries.
await_lock_wait() { poll 1000 0.01 waits_for_lock "$1" "$2"; }
waits_for_lock() {
  local stat fd
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = S ] || return 1
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd")" = "$2" ] && return 0
  done
  return 1
}

# Waits, a bounded time, until the tmux pane (tmux_cmd reaches its server)
# shows the shell's prompt, "$ ".
await_prompt() { poll 500 0.02 shows_prompt "$1"; }
shows_prompt() { tmux_cmd capture-pane -p -t "$1" | grep -qxF '$'; }

# Whether any process of the session (whose leader had this pid) is left:
# every process's status read by one cat (one that ends meanwhile is passed
# over) and one awk.
session_alive() {
  # After the command's name: state, parent, group, session.
  cat /proc/[0-9]*/stat 2>/dev/null |
    awk -v session="$1" '{ sub(/.*\) /, "") } $4 == session { found = 1 } END { exit !found }'
}

# Waits, a bounded time, until the session's last process has ended.
wait_session() { poll 600 0.05 session_ended "$1"; }
session_ended() { ! session_alive "$1"; }

# The database the undisturbed run makes of the node, in the file given.
new_database_of() {
  local node=$1 out=$2 copy
  copy=$(scratch_directory)
  cp "$node/DOOR.SYS" "$node/tamrix.dat" "$copy/"
  run_in "$copy"
  cp "$copy/tamrix.dat" "$out"
  rm -rf "$copy"
}

# A template node of the given size, made in the directory given, and the
# database that its undisturbed run makes, in the file given.
make_template() {
  local template=$1 callers=$2 model=$3
  mkdir "$template"
  make_node "$template" "$callers"
  new_database_of "$template" "$model"
  grep -q "^$(caller_name 1) .*Comment of the run" "$model" ||
    fail "the undisturbed run did not write the new record"
}

# What a node holds after a run that may have been cut: old, new, moved (the
# database absent, the whole new one in the work file) or damaged.
database_state() {
  local node=$1 old=$2 new=$3
  if [ -f "$node/tamrix.dat" ]; then
    if cmp -s "$node/tamrix.dat" "$old"; then echo old; return; fi
    if cmp -s "$node/tamrix.dat" "$new"; then echo new; return; fi
  elif [ -f "$node/tamrix.tmp" ] && cmp -s "$node/tamrix.tmp" "$new"; then
    echo moved
    return
  fi
  echo damaged
}

# Names in the node that DOS sees, other than the two files of the database,
# the work file, the lock file and the drop file: a run must leave none behind.
stray_files() {
  local path name
  for path in "$1"/*; do
    [ -e "$path" ] || continue
    name=${path##*/}
    case $name in
      DOOR.SYS | tamrix.dat | tamrix.tmp | tamrix.lck) ;;
      *) echo "$name" ;;
    esac
  done
}

# A run cut between the delete and the rename left the new database in the
# work file: the next run in the node (run_in, just done) gives it the
# database's name first and says so on standard error.
expect_rename_finished() {
  local node=$1 state=$2
  [ "$state" = moved ] || return 0
  grep -q "^tamrix: .*: an earlier run stopped between its two commands; tamrix.tmp was renamed to tamrix.dat to finish it$" "$node/.err" ||
    echo "the next run did not finish the rename: $(cat "$node/.err")" >>"$node/.problems"
}

# The error report's message in the run's output, or nothing.
reported_error() {
  tr -d '\r' <"$1/.out" | sed -nE 's/^(.*) in module TAMRIX11 at address [0-9A-F]{4}:[0-9A-F]{4}$/\1/p'
}
