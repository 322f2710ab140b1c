#!/usr/bin/env bash
# tamrix --check on a table of node directories: each row's verdict lines and
# exit status (0 a run would update or add, 3 it would change nothing, 1 it
# would fail), and that nothing in the node changed: every entry keeps its
# name, size, mode, inode, modification and change time to the nanosecond,
# no tamrix.lck or tamrix.tmp appears, and no TAMRIX_LOG file is written.
# Then a drop file named --check, a caller's control codes in the report,
# and tamrix-door --check.
set -u
source "$(dirname "$0")/../faults/lib.sh"
door=${TAMRIX_DOOR:?}

work=$(scratch_directory)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
export TAMRIX_LOCK_WAIT=7 TAMRIX_LOG=$work/log
unset COMSPEC
other_user=61070
if [ "$(id -u)" = 0 ]; then
  require_tools setpriv
  # The other user reaches the nodes.
  chmod 0755 "$work"
fi

template=$work/template
mkdir "$template"
make_node "$template" 20

# Every entry of a node, the node itself included, as the check must leave it.
snapshot() { find "$1" -printf '%P|%y|%s|%m|%i|%T@|%C@\n' | LC_ALL=C sort; }

# --- The nodes of the rows ---------------------------------------------------------

node_good() { :; }
node_lf() { sed -i 's/\r$//' "$1/tamrix.dat"; }
node_mixed() { awk 'BEGIN { ORS = "" } { sub(/\r$/, ""); print $0 (NR % 4 ? "\r\n" : "\n") }' \
  "$template/tamrix.dat" >"$1/tamrix.dat"; }
node_no_caller_line() { make_drop_file "Nobody Here" "Comment" "$1/DOOR.SYS"; }
# A Ctrl-Z after line 10, and lines after it.
node_hidden_mark() { { head -n 10 "$template/tamrix.dat"; printf '\032'
  tail -n +11 "$template/tamrix.dat"; } >"$1/tamrix.dat"; }
node_two_spellings() { make_database 5 "$1/TAMRIX.DAT"; }
# Root may write any file: its row runs as another user (check_in), who owns
# the node but not the lock file.
node_unwritable_lock() {
  : >"$1/tamrix.lck"
  chmod 0400 "$1/tamrix.lck"
  if [ "$(id -u)" = 0 ]; then
    chown -R "$other_user:$other_user" "$1"
    chown 0:0 "$1/tamrix.lck"
  fi
}
node_short_drop_file() { head -n 40 "$template/DOOR.SYS" >"$1/DOOR.SYS"; }
node_blank_name() { sed -i '10s/.*/\r/' "$1/DOOR.SYS"; }
node_name_goes_on() { sed -i "s/^$(caller_name 1) .*/$(caller_name 1) ham radio\r/" "$1/tamrix.dat"; }
node_added() { node_no_caller_line "$1"; }
# A run stopped between DEL and REN: no database, the new one in the work
# file, and the lock file's record of it.
node_half_replaced() {
  mv "$1/tamrix.dat" "$1/tamrix.tmp"
  stat -c 'replacing tamrix.tmp inode=%i size=%s mtime=%.9Y' "$1/tamrix.tmp" >"$1/tamrix.lck"
  chmod 0600 "$1/tamrix.lck"
}
node_held_lock() { :; }
node_no_interpreter() { :; }

# Where the Ctrl-Z of the hidden-mark row stands: after line 10.
mark=$(head -n 10 "$template/tamrix.dat" | wc -c)

# name|node|environment|exit status|lines the report holds (;-separated,
# NODE for the node directory)
rows=(
  "good|good||0|Verdict: a run would update 1 line of the caller's;line 2: the caller's, laid out as a record; it would become:;line ends: 20 CR LF;The lock file: not there; a run would create it;would run: /C del tamrix.dat;would run: /C ren tamrix.tmp tamrix.dat;create NODE/tamrix.tmp: 20 lines"
  "LF line ends|lf||0|Verdict: a run would update 1 line;line ends: 20 LF (a run writes every line back with CR LF)"
  "mixed line ends|mixed||0|Verdict: a run would update 1 line;line ends: 15 CR LF, 5 LF (mixed)"
  "no caller line|no_caller_line||3|Verdict: a run would change nothing: the database has no line for the caller;A run's line in the sysop's log: NODE: Nobody Here: no line for the caller; nothing changed"
  "a new caller added|added|TAMRIX_NEW_CALLERS=add|0|Verdict: a run would add the caller at the end of the database;create NODE/tamrix.tmp: 21 lines"
  "hidden Ctrl-Z|hidden_mark||1|Verdict: a run would fail: tamrix.dat: a Ctrl-Z (byte 26) at offset $mark hides the lines after it;a Ctrl-Z (byte 26) at offset $mark ends the text"
  "two spellings|two_spellings||1|Verdict: a run would fail: TAMRIX.DAT is ambiguous: NODE/TAMRIX.DAT (;NODE/TAMRIX.DAT: a file;NODE/tamrix.dat: a file;The lock file: not looked at"
  "short drop file|short_drop_file||1|Verdict: a run would fail: DOOR.SYS in NODE: ends after 40 lines (Input past end of file);The lock file: not looked at"
  "blank line 10|blank_name||3|Verdict: a run would change nothing: line 10 of the drop file, the caller's name, is empty;A run's line in the sysop's log: NODE: -: no caller name in the drop file; nothing changed"
  "a name that goes on|name_goes_on||3|line 2: begins with \"$(caller_name 1)\", but the name goes on there, so it is not the caller's;put a comma, two blanks or \" - \" after the name (\"$(caller_name 1) - ham radio\");Verdict: a run would change nothing"
  "half-done replacement|half_replaced||0|rename NODE/tamrix.tmp to tamrix.dat;clear the record of a replacement in NODE/tamrix.lck;tamrix: NODE: an earlier run stopped between its two commands; tamrix.tmp was renamed to tamrix.dat to finish it;line ends: 20 CR LF;Verdict: a run would update 1 line"
  "lock held by another run|held_lock||0|another run holds it now: a run would wait for it up to 7 s (TAMRIX_LOCK_WAIT);Verdict: a run would update 1 line"
  "an interpreter that cannot run|no_interpreter|COMSPEC=NODE/DOOR.SYS|1|Verdict: a run would fail: NODE/DOOR.SYS: cannot run: Permission denied;create NODE/tamrix.tmp: 20 lines"
  "unwritable lock file|unwritable_lock||1|The lock file: this user cannot open it for reading and writing (Permission denied);Verdict: a run would fail: NODE/tamrix.lck: the lock file cannot be opened: Permission denied"
)

# Runs the check in the node, as the other user in the row of the unwritable
# lock file when this is root.
check_in() {
  local node=$1 kind=$2
  shift 2
  if [ "$kind" = unwritable_lock ] && [ "$(id -u)" = 0 ]; then
    (cd "$node" && exec setsid -w setpriv --reuid="$other_user" --regid="$other_user" \
      --clear-groups env "$@" "$binary" --check </dev/null >"$work/out" 2>"$work/err")
  else
    (cd "$node" && exec setsid -w env "$@" "$binary" --check </dev/null >"$work/out" 2>"$work/err")
  fi
}

for row in "${rows[@]}"; do
  IFS='|' read -r title kind environment expected_status lines <<<"$row"
  node=$work/${kind}
  lines=${lines//NODE/$node}
  environment=${environment//NODE/$node}
  mkdir "$node"
  cp "$template/DOOR.SYS" "$template/tamrix.dat" "$node/"
  "node_$kind" "$node"
  if [ "$kind" = held_lock ]; then
    hold_lock "$node" 60
  fi
  before=$(snapshot "$node")
  rm -f "$TAMRIX_LOG"
  check_in "$node" "$kind" ${environment:+"$environment"}
  status=$?
  after=$(snapshot "$node")
  if [ "$kind" = held_lock ]; then
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    holder=
  fi
  [ "$status" = "$expected_status" ] ||
    fail "$title: exit status $status, not $expected_status"
  [ "$before" = "$after" ] ||
    fail "$title: the node changed: $(diff <(echo "$before") <(echo "$after"))"
  [ -e "$TAMRIX_LOG" ] && fail "$title: the log $TAMRIX_LOG was written"
  [ -s "$work/err" ] && fail "$title: standard error holds $(cat "$work/err")"
  IFS=';' read -r -a wanted <<<"$lines"
  missing=0
  for line in "${wanted[@]}"; do
    grep -qF -- "$line" "$work/out" && continue
    fail "$title: no line with '$line'"
    missing=1
  done
  [ "$missing" = 0 ] || cat "$work/out"
  # Every failure the verdict names is the run's own line.
  if [ "$expected_status" = 1 ]; then
    reason=$(sed -n 's/^Verdict: a run would fail: //p' "$work/out")
    grep -qxF "  tamrix: $reason" "$work/out" || fail "$title: the verdict is not the run's line"
  fi
done

# The same node run for real afterwards does what the check said.
node=$work/good
(cd "$node" && setsid -w "$binary" DOOR.SYS </dev/null >/dev/null 2>&1) ||
  fail "the real run after the check failed"
grep -q "^$(caller_name 1) .*Comment of the run" "$node/tamrix.dat" ||
  fail "the real run after the check did not update the caller"

# A drop file named --check is reached as ./--check, in a check and in a run.
node=$work/dashes
mkdir "$node"
cp "$template/tamrix.dat" "$node/"
cp "$template/DOOR.SYS" "$node/--check"
before=$(snapshot "$node")
(cd "$node" && setsid -w "$binary" --check ./--check </dev/null >"$work/out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "--check ./--check: exit status $status: $(cat "$work/out")"
grep -qF "read: $node/--check: a file" "$work/out" || fail "--check ./--check read another file"
[ "$before" = "$(snapshot "$node")" ] || fail "--check ./--check changed the node"
(cd "$node" && setsid -w "$binary" ./--check </dev/null >/dev/null 2>&1) ||
  fail "a run on ./--check failed"
[ -e "$node/tamrix.lck" ] || fail "a run on ./--check was a check"

# What a caller typed never acts on the terminal that reads the report: a
# control code is written as \xNN, to a file and through a pipe alike.
node=$work/escapes
mkdir "$node"
cp "$template/tamrix.dat" "$node/"
make_drop_file $'Dana\e]52;c;AAAA\a Kirk\e[2J' "Comment" "$node/DOOR.SYS"
(cd "$node" && setsid -w "$binary" --check </dev/null >"$work/out" 2>&1)
(cd "$node" && setsid -w "$binary" --check </dev/null 2>&1 | cat >"$work/piped")
for output in "$work/out" "$work/piped"; do
  grep -qF 'The caller: "Dana\x1B]52;c;AAAA\x07 Kirk\x1B[2J"' "$output" ||
    fail "the caller's control codes are not named in $output: $(grep 'The caller' "$output")"
  LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$output" && fail "a control code in $output"
done

# A database where 150 lines are the caller's: the first 100 are listed, the
# rest counted, so that the report (and the run's memory) stays bounded.
node=$work/many
mkdir "$node"
cp "$template/DOOR.SYS" "$node/"
for i in $(seq 150); do printf '%s, note %d\r\n' "$(caller_name 1)" "$i"; done >"$node/tamrix.dat"
(cd "$node" && setsid -w "$binary" --check </dev/null >"$work/out" 2>&1)
status=$?
[ "$status" = 0 ] || fail "150 caller lines: exit status $status"
[ "$(grep -c "^  line [0-9]*: the caller's, typed by hand" "$work/out")" = 100 ] ||
  fail "150 caller lines: not 100 listed"
grep -qxF "  and 50 lines more of the caller's or beginning with the name (not listed)" \
  "$work/out" || fail "150 caller lines: the other 50 not counted: $(tail -5 "$work/out")"
grep -qF "Verdict: a run would update 150 lines" "$work/out" || fail "150 caller lines: $(grep Verdict "$work/out")"

# tamrix-door --check: the BBS's LF drop file elsewhere, the node untouched,
# the private copy gone, Tamrix's verdict and status passed on.
node=$work/door
mkdir "$node"
cp "$template/tamrix.dat" "$node/"
tr -d '\r' <"$template/DOOR.SYS" >"$work/bbs.sys"
before=$(snapshot "$node")
copies_before=$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'TD??????' | sort)
setsid -w "$door" --check -d "$node" "$work/bbs.sys" </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "tamrix-door --check: exit status $status: $(cat "$work/out" "$work/err")"
grep -qF "Verdict: a run would update 1 line" "$work/out" || fail "tamrix-door --check: $(cat "$work/out")"
grep -qF "the BBS's drop file $work/bbs.sys: a file" "$work/out" ||
  fail "tamrix-door --check does not name the BBS's drop file: $(cat "$work/out")"
[ "$before" = "$(snapshot "$node")" ] || fail "tamrix-door --check changed the node"
[ "$copies_before" = "$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'TD??????' | sort)" ] ||
  fail "tamrix-door --check left its private copy"
make_drop_file "Nobody Here" "Comment" "$work/nobody.sys"
setsid -w "$door" --check -d "$node" "$work/nobody.sys" </dev/null >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 3 ] || fail "tamrix-door --check passes on $status, not 3"

finish "check: ${#rows[@]} node rows, 150 caller lines, a drop file named --check, control codes, tamrix-door --check"
