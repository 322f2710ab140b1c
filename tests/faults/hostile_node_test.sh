#!/usr/bin/env bash
# Node directories as another local user of the BBS host, or a careless
# sysop, may leave them: a link, FIFO or directory under the work file's name,
# a database that is a link, a device or FIFO as the drop file, a command
# interpreter that fails, a work file left without a database. For each: what the database holds afterwards, that nothing
# outside the node changed, that the run ended within seconds, the error
# report, the line on standard error and the exit status.
set -u
source "$(dirname "$0")/lib.sh"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/base" "$work/outside"
make_node "$work/base" 50
new_database_of "$work/base" "$work/new.dat"
printf 'export PATH=/usr/bin\r\n' >"$work/outside/profile"
cases=0

# The outside directory, as a list of names, kinds and checksums.
outside_state() {
  (cd "$work/outside" && find . -printf '%p %y %l\n' | sort && find . -type f -exec md5sum {} + | sort)
}

# A fresh node for the case; prepare runs in it before the run.
fresh_node() {
  local node=$1
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/base/tamrix.dat" "$node/"
}

# One case: prepare (a function run in the node), the arguments, then what
# must hold: the database (old, new, or none: the name must hold the same as
# before), the report, the status, and a pattern for the standard error line
# ("" for none).
check_case() {
  local label=$1 prepare=$2 database=$3 report=$4 status=$5 stderr=$6
  shift 6
  cases=$((cases + 1))
  local node=$work/case$cases
  fresh_node "$node"
  (cd "$node" && $prepare)
  local before
  before=$(outside_state)
  local started=$SECONDS
  (cd "$node" && exec timeout 20 setsid -w env "${case_env[@]}" "$binary" "$@" \
    </dev/null >"$node/.out" 2>"$node/.err")
  local code=$?
  [ $((SECONDS - started)) -le 10 ] || fail "$label: the run took $((SECONDS - started)) s"
  [ "$code" = "$status" ] || fail "$label: exit status $code, not $status"
  local got
  got=$(reported_error "$node")
  [ "$got" = "$report" ] || fail "$label: report \"$got\", not \"$report\""
  case $database in
    old) cmp -s "$node/tamrix.dat" "$work/base/tamrix.dat" || fail "$label: the database changed" ;;
    new) cmp -s "$node/tamrix.dat" "$work/new.dat" || fail "$label: the database is not the new one" ;;
  esac
  if [ -z "$stderr" ]; then
    [ -s "$node/.err" ] && fail "$label: standard error: $(cat "$node/.err")"
  else
    grep -qE "^tamrix: $stderr\$" "$node/.err" || fail "$label: standard error: $(cat "$node/.err")"
    [ "$(grep -vc '^tamrix: ' "$node/.err")" = 0 ] || fail "$label: other lines on standard error"
  fi
  [ "$(outside_state)" = "$before" ] || fail "$label: a file outside the node changed"
  last_node=$node
}

case_env=()

link_to_outside() { ln -s "$work/outside/profile" tamrix.tmp; }
fifo_work_file() { mkfifo tamrix.tmp; }
hard_link() { ln tamrix.dat tamrix.tmp; }
directory_work_file() { mkdir tamrix.tmp; }
linked_database() { mv tamrix.dat "$work/outside/tamrix.dat" && ln -s "$work/outside/tamrix.dat" tamrix.dat; }
fifo_database() { rm tamrix.dat && mkfifo tamrix.dat; }
fifo_drop_file() { mkfifo door.fif; }
leftover() { mv tamrix.dat tamrix.tmp; }
nothing() { :; }

check_case "tamrix.tmp a link to a file outside" link_to_outside new "" 0 ""
[ -L "$last_node/tamrix.tmp" ] && fail "the link is still there"
check_case "tamrix.tmp a FIFO" fifo_work_file new "" 0 ""
check_case "tamrix.tmp a hard link to the database" hard_link new "" 0 \
  ".*: tamrix.tmp was a second name of tamrix.dat, as a ren cut between its link and its unlink leaves it; it was removed"
check_case "tamrix.tmp a directory" directory_work_file old "Path/File access error" 1 \
  ".*/tamrix.tmp: a directory, not a regular file; Tamrix opens only files"
[ -e "$last_node/tamrix.tmp/." ] || fail "the directory named tamrix.tmp went"

check_case "tamrix.dat a link to a database outside" linked_database none "Permission denied" 1 \
  ".*/tamrix.dat: the database is a symbolic link; it must be a regular file .*"
[ -L "$last_node/tamrix.dat" ] || fail "the link named tamrix.dat went"
[ -e "$last_node/tamrix.tmp" ] && fail "a work file was made beside a linked database"
check_case "tamrix.dat a FIFO" fifo_database none "Permission denied" 1 \
  ".*/tamrix.dat: the database is not a regular file"

check_case "/dev/zero as the drop file" nothing old "Path/File access error" 1 \
  "/dev/zero: a character device, not a regular file; Tamrix opens only files" /dev/zero
check_case "a FIFO as the drop file" fifo_drop_file old "Path/File access error" 1 \
  ".*/door.fif: a FIFO, not a regular file; Tamrix opens only files" door.fif

case_env=(COMSPEC=/bin/false)
check_case "an interpreter that fails" nothing old "" 1 \
  "(/bin/false exited with status 1 running '/C (del|ren) .*'|.*: tamrix.dat was not replaced .*'mv -f tamrix.tmp tamrix.dat' there)"
grep -q "tamrix.dat was not replaced" "$last_node/.err" || fail "the failed replacement is not named"
case_env=(COMSPEC=/nonexistent/command)
check_case "an interpreter that is missing" nothing old "Illegal function call" 1 \
  "the command interpreter /nonexistent/command \(COMSPEC\) is not found"
case_env=()

# Without the lock file's record of a replacement, nothing proves the work
# file complete: the run changes nothing and says what stands where.
check_case "tamrix.tmp left without tamrix.dat" leftover none "Permission denied" 1 \
  ".*: tamrix.dat is missing and tamrix.tmp stands there, but tamrix.lck records no replacement; nothing was changed: if tamrix.tmp holds the whole database, run 'mv tamrix.tmp tamrix.dat' there"
cmp -s "$last_node/tamrix.tmp" "$work/base/tamrix.dat" || fail "the leftover work file changed"
[ -e "$last_node/tamrix.dat" ] && fail "the leftover work file was given the database's name"

finish "hostile node directories: $cases cases"
