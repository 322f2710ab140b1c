#!/usr/bin/env bash
# tamrix-door: Tamrix run in the node directory on a private CR LF copy of a
# drop file that the BBS wrote with any line ends, in any directory; the BBS's
# file and directory left as they were, the copy gone afterwards, Tamrix's exit
# status passed on. A stand-in tamrix beside a copy of the door shows what the
# door hands over and how it passes on an exit status and signals.
set -u
source "$(dirname "$0")/../support/poll.sh"
door=${TAMRIX_DOOR:?}
binary=${TAMRIX_BINARY:?}
node_source=${TAMRIX_SOURCE_DIR:?}/examples/node
work=$(mktemp -d)
# A short 8.3 name in /tmp, which anyone may write.
in_shared_tmp=$(mktemp -d /tmp/dtXXXXXX)
trap 'rm -rf "$work" "$in_shared_tmp"' EXIT
failed=0
ulimit -c 0

fail() {
  echo "FAIL $*"
  failed=1
}

# The BBS's directory: a name over 100 characters below a dotted component,
# in a path of more than 300.
long=$(printf 'long-directory-name-%.0s' 1 2 3 4 5 6 7)
bbs=$work/.bbs/node.1/$long/$long/drop.files
mkdir -p "$bbs"
[ ${#bbs} -gt 300 ] || fail "the BBS path is only ${#bbs} characters"

# The drop file with its lines ended in LF alone, in CR LF, and mixed (LF
# alone on every third line).
tr -d '\r' <"$node_source/DOOR.SYS" >"$work/lf"
cp "$node_source/DOOR.SYS" "$work/crlf"
awk 'BEGIN { ORS = "" } { sub(/\r$/, ""); print $0 (NR % 3 ? "\r\n" : "\n") }' \
  "$node_source/DOOR.SYS" >"$work/mixed"

# The private directories of this user's doors in /tmp, where they are made
# when TMPDIR names no safe place.
private_directories() { find /tmp -maxdepth 1 -user "$(id -u)" -name 'TD??????' | sort; }

# What Tamrix itself gives for the example node, run directly.
reference=$work/reference
cp -R "$node_source" "$reference"
(cd "$reference" && exec setsid -w env -u COMSPEC "$binary" DOOR.SYS </dev/null >/dev/null 2>&1)
cmp -s "$reference/tamrix.dat" "$node_source/tamrix.dat" && fail "the direct run changed nothing"

# The BBS's directory as seen from outside, Tamrix's files left out; with
# "entries", only what it holds.
bbs_state() {
  [ "$1" = entries ] || stat -c '%y %a %U' "$bbs"
  ls -lA --time-style=full-iso "$bbs" | grep -v ' tamrix\.'
}

# --- Real runs: the update in the node directory -----------------------------

# name, drop file, node directory (relative to the BBS's; "" = the door's
# current directory, without -d)
rows=(
  "LF|lf|../node.a"
  "mixed|mixed|../node.b"
  "CR LF|crlf|../node.c"
  "LF, node in the current directory|lf|"
  "LF, the BBS's own directory as the node|lf|."
)
before=$(private_directories)
for row in "${rows[@]}"; do
  IFS='|' read -r name drop node_dir <<<"$row"
  cp "$work/$drop" "$bbs/door.sys"
  chmod 0644 "$bbs/door.sys"
  node=$bbs/${node_dir:-../node.cwd}
  if [ "$node_dir" != "." ]; then
    rm -rf "$node"
    mkdir -p "$node"
  fi
  cp "$node_source/tamrix.dat" "$node/"
  what=all
  [ "$node_dir" = "." ] && what=entries
  state=$(bbs_state $what)
  options=(-d "$node")
  start=$work
  if [ -z "$node_dir" ]; then
    options=()
    start=$node
  fi
  (cd "$start" && exec setsid -w env -u COMSPEC "$door" "${options[@]}" "$bbs/door.sys" \
    </dev/null >"$work/stdout" 2>"$work/stderr")
  code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  [ -s "$work/stderr" ] && fail "$name: standard error: $(head -c 300 "$work/stderr")"
  cmp -s "$reference/tamrix.dat" "$node/tamrix.dat" ||
    fail "$name: the database is not the one Tamrix makes: $(tr -d '\r' <"$node/tamrix.dat" | head -n 4)"
  [ -e "$node/tamrix.tmp" ] && fail "$name: tamrix.tmp left"
  cmp -s "$work/$drop" "$bbs/door.sys" || fail "$name: the BBS's drop file changed"
  [ "$(bbs_state $what)" = "$state" ] || fail "$name: the BBS's directory changed"
  rm -f "$bbs/tamrix.dat"
done
[ "$(private_directories)" = "$before" ] || fail "private directories left: $(private_directories)"

# A drop file whose path is longer than the kernel takes in one piece.
deep=$work/deep
component=$(printf 'd%.0s' $(seq 230))
mkdir "$deep" "$deep.node"
(cd "$deep" && for _ in $(seq 20); do mkdir "$component" && cd "$component" || exit 1; done &&
  cp "$work/lf" door.sys) || fail "cannot make the deep directory"
deep_path=$deep$(printf "/$component%.0s" $(seq 20))/door.sys
cp "$node_source/tamrix.dat" "$deep.node/"
(exec setsid -w env -u COMSPEC "$door" -d "$deep.node" "$deep_path" </dev/null >/dev/null 2>"$work/stderr")
code=$?
[ "$code" -eq 0 ] || fail "a path of ${#deep_path} characters: exit code $code: $(cat "$work/stderr")"
cmp -s "$reference/tamrix.dat" "$deep.node/tamrix.dat" ||
  fail "a path of ${#deep_path} characters: the database is not updated"
rm -rf "$deep" "$deep.node"

# The exit status is Tamrix's own for the same node: 1 for a database that is
# a link (with Tamrix's line), and whatever it gives for a missing database.
for case in "a linked database" "no database"; do
  node=$work/status.node
  rm -rf "$node"
  mkdir "$node"
  cp "$work/crlf" "$node/DOOR.SYS"
  if [ "$case" = "a linked database" ]; then
    cp "$node_source/tamrix.dat" "$work/elsewhere.dat"
    ln -s "$work/elsewhere.dat" "$node/tamrix.dat"
  fi
  (cd "$node" && exec setsid -w env -u COMSPEC "$binary" DOOR.SYS </dev/null >/dev/null 2>"$work/direct")
  direct=$?
  cp "$work/lf" "$bbs/door.sys"
  (exec setsid -w env -u COMSPEC "$door" -d "$node" "$bbs/door.sys" </dev/null >/dev/null 2>"$work/stderr")
  code=$?
  [ "$code" -eq "$direct" ] || fail "$case: exit code $code, Tamrix's own is $direct"
  [ "$case" = "a linked database" ] && [ "$code" -ne 1 ] && fail "$case: exit code $code, not 1"
  diff <(sed -E 's/TD[A-Z0-9]{6}/TD/g; s/DOOR\.SYS/X/g' "$work/stderr") \
    <(sed -E 's/TD[A-Z0-9]{6}/TD/g; s/DOOR\.SYS/X/g' "$work/direct") >/dev/null ||
    fail "$case: standard error $(cat "$work/stderr"), Tamrix's own $(cat "$work/direct")"
done
[ "$(private_directories)" = "$before" ] || fail "private directories left: $(private_directories)"

# --- What the door hands over: a stand-in tamrix beside a copy of the door ----

fake=$work/fake
mkdir "$fake"
cp "$door" "$fake/tamrix-door"
record=$work/record
cat >"$fake/tamrix" <<'EOF'
#!/bin/bash
# Records its arguments, directory, environment and drop file, then ends as
# FAKE_END says: an exit code, "signal NAME", or "trap": wait for SIGTERM or
# SIGHUP and exit 7 on it.
{
  echo "arguments=$#"
  echo "path=$1"
  echo "cwd=$PWD"
  echo "charset=${TAMRIX_CHARSET-unset}"
  echo "wait=${TAMRIX_PROMPT_WAIT-unset}"
  echo "term=$(printenv TERM || echo unset)"
  echo "drop_name=${TAMRIX_DROP_NAME-unset}"
  echo "file=$(stat -c %a "$1") $([ -f "$1" ] && [ ! -L "$1" ] && echo regular)"
  stat -c 'directory=%a' "${1%/*}"
  echo "entries=$(ls -A "${1%/*}" | tr '\n' ' ')"
} >"$FAKE_RECORD"
cp "$1" "$FAKE_RECORD.bytes"
ended() {
  kill "$sleeper"
  echo "got $1" >>"$FAKE_RECORD"
  exit 7
}
case ${FAKE_END:-0} in
  signal*) kill -s "${FAKE_END#signal }" $$ ;;
  trap)
    trap 'ended TERM' TERM
    trap 'ended HUP' HUP
    sleep 30 &
    sleeper=$!
    echo ready >"$FAKE_RECORD.ready"
    wait
    ;;
  *) exit "${FAKE_END:-0}" ;;
esac
EOF
chmod +x "$fake/tamrix"
export FAKE_RECORD=$record

recorded() { sed -n "s/^$1=//p" "$record"; }

# Runs the copied door, with the options in door_options, on the BBS's drop
# file under the umask $mask with the given environment settings; the exit
# code is in $code.
mask=022
door_options=()
run_fake() {
  rm -f "$record" "$record.bytes"
  (umask "$mask" && cd "$work" &&
    exec setsid -w env "$@" "$fake/tamrix-door" -d "$bbs/../node.a" "${door_options[@]}" \
      "$bbs/door.sys" </dev/null >"$work/stdout" 2>"$work/stderr")
  code=$?
}

# The copy: the bytes with every LF that no CR precedes made CR LF, the file
# 0600 and its directory 0700 whatever the umask, alone in a directory of its
# own under a short DOS-safe path, and gone afterwards.
bytes_rows=(
  'LF alone|a\nb\n|a\r\nb\r\n'
  'CR LF kept|a\r\nb\r\n|a\r\nb\r\n'
  'mixed|a\r\nb\nc\r\nd\n|a\r\nb\r\nc\r\nd\r\n'
  'LF first, no end|\nz|\r\nz'
  'a CR alone and CR CR LF|a\rb\r\r\nc\n\n|a\rb\r\r\nc\r\n\r\n'
  'empty||'
)
for mask in 022 000 777; do
  for row in "${bytes_rows[@]}"; do
    IFS='|' read -r name given expected <<<"$row"
    name="$name (umask $mask)"
    printf "$given" >"$bbs/door.sys"
    run_fake -u TMPDIR
    [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$work/stderr")"
    [ -s "$work/stderr" ] && fail "$name: standard error: $(cat "$work/stderr")"
    cmp -s <(printf "$expected") "$record.bytes" ||
      fail "$name: the copy holds $(od -c "$record.bytes" | head -n 3)"
    path=$(recorded path)
    [[ $path =~ ^/tmp/TD[A-Z0-9]{6}/DOOR\.SYS$ ]] || fail "$name: handed $path"
    [ -e "$path" ] || [ -e "${path%/*}" ] && fail "$name: $path left behind"
    [ "$(recorded arguments)" = 1 ] || fail "$name: $(recorded arguments) arguments"
    [ "$(recorded file)" = "600 regular" ] || fail "$name: the copy is $(recorded file)"
    [ "$(recorded directory)" = 700 ] || fail "$name: its directory is $(recorded directory)"
    [ "$(recorded entries)" = "DOOR.SYS " ] || fail "$name: its directory holds $(recorded entries)"
    [ "$(recorded cwd)" = "$(cd "$bbs/../node.a" && pwd)" ] || fail "$name: ran in $(recorded cwd)"
  done
done
mask=022
printf 'a\nb\n' >"$bbs/door.sys"

# TMPDIR is used only where DOS reaches it by its name alone: a short path of
# 8.3 names in directories that no one else may write, each name the only one
# with its letters.
for tmpdir in "$in_shared_tmp" "$work" relative/t "$bbs" /tmp/.hidden "/"; do
  run_fake TMPDIR="$tmpdir"
  [[ $(recorded path) =~ ^/tmp/TD[A-Z0-9]{6}/DOOR\.SYS$ ]] ||
    fail "TMPDIR=$tmpdir: handed $(recorded path)"
done
# Where the home directory is such a place, a directory made in it is used.
trusted() {
  local path=$1
  while [ -n "$path" ]; do
    path=${path%/*}
    local owner_mode
    owner_mode=$(stat -c '%u %a' "${path:-/}") || return 1
    [[ $owner_mode =~ ^(0|$(id -u))\ [0-7]*[0145][0145]$ ]] || return 1
  done
}
home_base=${HOME:-/nonexistent}/td$$
if [[ $home_base =~ ^(/[a-z0-9]{1,8})+$ ]] && trusted "$home_base" &&
  mkdir -m 0700 "$home_base" "$home_base/sub" "$home_base/other" "$home_base/OTHER"; then
  run_fake TMPDIR="$home_base/sub"
  [[ $(recorded path) =~ ^$home_base/sub/TD[A-Z0-9]{6}/DOOR\.SYS$ ]] ||
    fail "TMPDIR=$home_base/sub: handed $(recorded path)"
  [ -z "$(ls -A "$home_base/sub")" ] || fail "TMPDIR=$home_base/sub: left $(ls -A "$home_base/sub")"
  run_fake TMPDIR="$home_base/other"
  [[ $(recorded path) =~ ^/tmp/TD ]] || fail "TMPDIR=$home_base/other: handed $(recorded path)"
  # Each name must be its own 8.3 form, of letters, digits, '_', '-' and one
  # dot: rows of a name and whether it is used.
  for row in 'ab_1-2.x_z|used' 'ABCDEFGH.EXT|used' 'abcdefghi|not' 'abc.defg|not' 'a.b.c|not' \
    'name.|not' '.dot|not' 'a b|not' 'a$b|not' 'a~1|not'; do
    name=${row%|*}
    mkdir -m 0700 "$home_base/$name"
    run_fake TMPDIR="$home_base/$name"
    if [ "${row#*|}" = used ]; then
      [[ $(recorded path) == "$home_base/$name/TD"* ]] || fail "TMPDIR .../$name: handed $(recorded path)"
    else
      [[ $(recorded path) =~ ^/tmp/TD ]] || fail "TMPDIR .../$name: handed $(recorded path)"
    fi
  done
  rm -rf "$home_base"
else
  echo "home directory $HOME is no safe TMPDIR here: not tried"
fi

# The two settings for Tamrix as a door, unless the environment has them.
run_fake -u TAMRIX_CHARSET -u TAMRIX_PROMPT_WAIT
[ "$(recorded charset)/$(recorded wait)" = "cp437/60" ] ||
  fail "unset: TAMRIX_CHARSET=$(recorded charset) TAMRIX_PROMPT_WAIT=$(recorded wait)"
run_fake TAMRIX_CHARSET=utf-8 TAMRIX_PROMPT_WAIT=
[ "$(recorded charset)/$(recorded wait)" = "utf-8/" ] ||
  fail "set: TAMRIX_CHARSET=$(recorded charset) TAMRIX_PROMPT_WAIT=$(recorded wait)"

# The BBS's drop file, from the root, is what Tamrix's lines name, whatever
# the environment said.
run_fake TAMRIX_DROP_NAME=elsewhere
[ "$(recorded drop_name)" = "$bbs/door.sys" ] || fail "TAMRIX_DROP_NAME=$(recorded drop_name)"
rm -f "$record"
(cd "$bbs" && exec setsid -w "$fake/tamrix-door" -d ../node.a door.sys </dev/null >/dev/null 2>&1)
[ "$(recorded drop_name)" = "$bbs/door.sys" ] ||
  fail "a relative drop file: TAMRIX_DROP_NAME=$(recorded drop_name)"

# The caller's terminal from line 20 (GR: ANSI graphics, NG: none, 7E: 7-bit),
# unless -t names one; a missing or other value keeps the environment's TERM.
# Rows: name, line 20 ("-" for a drop file of 19 lines), TERM before ("-"
# unset), options, TERM handed over.
term_rows=(
  "GR|GR|xterm||ansi"
  "gr between blanks|  gr |xterm||ansi"
  "NG|NG|xterm||dumb"
  "7E|7E|xterm||dumb"
  "an unknown mode|XX|xterm||xterm"
  "an empty line||xterm||xterm"
  "no line 20|-|xterm||xterm"
  "no line 20, no TERM|-|-||unset"
  "GR, -t vt100|GR|xterm|-t vt100|vt100"
  "NG, -tpc3, no TERM|NG|-|-tpc3|pc3"
)
for row in "${term_rows[@]}"; do
  IFS='|' read -r name mode term options expected <<<"$row"
  for line in $(seq 19); do printf 'line %d\n' "$line"; done >"$bbs/door.sys"
  [ "$mode" = - ] || printf '%s\n' "$mode" line{21..52} >>"$bbs/door.sys"
  read -ra door_options <<<"$options"
  if [ "$term" = - ]; then run_fake -u TERM; else run_fake TERM="$term"; fi
  [ "$code" -eq 0 ] || fail "$name: exit code $code: $(cat "$work/stderr")"
  [ "$(recorded term)" = "$expected" ] || fail "$name: TERM=$(recorded term), not $expected"
done
door_options=()
printf 'a\nb\n' >"$bbs/door.sys"

# A drop file of 1 MiB is read; a larger one is refused unread, with a line,
# and Tamrix is not run (a file of 300 MB with no blocks behind it too).
size_rows=("1 MiB|1048576|0" "1 MiB and a byte|1048577|1" "2 MiB|2097152|1" "300 MB|300000000|1")
for row in "${size_rows[@]}"; do
  IFS='|' read -r name size expected <<<"$row"
  rm -f "$bbs/door.sys"
  truncate -s "$size" "$bbs/door.sys"
  run_fake
  [ "$code" -eq "$expected" ] || fail "a drop file of $name: exit code $code"
  if [ "$expected" -eq 0 ]; then
    [ "$(stat -c %s "$record.bytes" 2>/dev/null)" = "$size" ] || fail "a drop file of $name: not handed on"
  else
    [ -e "$record" ] && fail "a drop file of $name: Tamrix was run"
    [ "$(cat "$work/stderr")" = "tamrix-door: drop file $bbs/door.sys: larger than 1 MiB, which no drop file is; not read" ] ||
      fail "a drop file of $name: $(cat "$work/stderr")"
  fi
done
printf 'a\nb\n' >"$bbs/door.sys"

# The exit status passed on: the run's code, 128+N for a signal N.
for row in "0|0" "3|3" "1|1" "255|255" "signal TERM|143" "signal KILL|137" "signal SEGV|139"; do
  IFS='|' read -r end expected <<<"$row"
  run_fake FAKE_END="$end"
  [ "$code" -eq "$expected" ] || fail "FAKE_END=$end: exit code $code, not $expected"
  path=$(recorded path)
  [ -e "${path%/*}" ] && fail "FAKE_END=$end: ${path%/*} left behind"
done

# A terminating signal to the door goes to the run, which the door waits for,
# and then the copy is removed.
for signal in TERM HUP; do
  rm -f "$record" "$record.ready"
  (cd "$work" && exec setsid -w env FAKE_END=trap "$fake/tamrix-door" "$bbs/door.sys" \
    </dev/null >/dev/null 2>"$work/stderr") &
  door_pid=$!
  poll 200 0.05 test -e "$record.ready"
  path=$(recorded path)
  kill -s "$signal" "$door_pid"
  wait "$door_pid"
  code=$?
  [ "$code" -eq 7 ] || fail "SIG$signal to the door: exit code $code, not the run's 7"
  grep -qx "got $signal" "$record" || fail "SIG$signal did not reach the run"
  [ -n "$path" ] && [ -e "${path%/*}" ] && fail "SIG$signal: ${path%/*} left behind"
done

# --- Usage and failures -------------------------------------------------------

cp "$work/lf" "$bbs/door.sys"
mkfifo "$work/fifo"
# A usage error (2) or a failure (1): one line on standard error, nothing run.
expect_failure() {
  local expected=$1
  shift
  (cd "$work" && exec timeout 20 setsid -w "$door" "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
  local code=$?
  [ "$code" -eq "$expected" ] || fail "'$*': exit code $code, not $expected"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -q '^tamrix-door: ' "$work/stderr" ||
    fail "'$*': standard error is not one line: $(cat "$work/stderr")"
  [ -s "$work/stdout" ] && fail "'$*': wrote to standard output"
}
expect_failure 2
expect_failure 2 -d
expect_failure 2 -d "$work"
expect_failure 2 "$bbs/door.sys" "$bbs/door.sys"
expect_failure 2 -x "$bbs/door.sys"
expect_failure 2 --help "$bbs/door.sys"
expect_failure 2 -d "" "$bbs/door.sys"
expect_failure 2 ""
expect_failure 2 -t
expect_failure 2 -t "" "$bbs/door.sys"
for seconds in 11 -1 1.5 x ""; do expect_failure 2 --linger "$seconds" "$bbs/door.sys"; done
expect_failure 2 --linger=11 "$bbs/door.sys"
expect_failure 2 --linger= 1 "$bbs/door.sys"
expect_failure 2 "$bbs/door.sys" --linger
expect_failure 2 --version "$bbs/door.sys"
expect_failure 1 "$work/missing.sys"
expect_failure 1 "$work/fifo"
expect_failure 1 "$work"
expect_failure 1 -d "$work/missing" "$bbs/door.sys"
expect_failure 1 -d "$bbs/door.sys" "$bbs/door.sys"
[ "$(private_directories)" = "$before" ] || fail "private directories left: $(private_directories)"

"$door" --help >"$work/stdout" 2>"$work/stderr"
code=$?
[ "$code" -eq 0 ] || fail "--help: exit code $code"
[ "$(head -n 1 "$work/stdout")" = "Usage: tamrix-door [--check] [-d NODE_DIR] [-t TERM] [--linger SECONDS] DROP_FILE" ] ||
  fail "--help: $(head -n 1 "$work/stdout")"

"$door" --version >"$work/stdout" 2>"$work/stderr"
code=$?
version=$("$binary" --version | sed -n '1s/^tamrix //p')
[ "$code" -eq 0 ] && [ "$(cat "$work/stdout")" = "tamrix-door $version" ] && [ ! -s "$work/stderr" ] ||
  fail "--version: exit code $code: $(cat "$work/stdout" "$work/stderr")"

# Tamrix's own lines name the BBS's drop file, not the private copy: a drop
# file of 20 lines, given by a relative path.
node=$work/short.node
mkdir "$node"
cp "$node_source/tamrix.dat" "$node/"
head -n 20 "$work/lf" >"$bbs/short.sys"
(cd "$bbs" && exec setsid -w env -u COMSPEC "$door" -d "$node" short.sys \
  </dev/null >/dev/null 2>"$work/stderr")
code=$?
[ "$code" -eq 1 ] || fail "a drop file of 20 lines: exit code $code"
[ "$(cat "$work/stderr")" = "tamrix: $bbs/short.sys: ends after 20 lines (Input past end of file)" ] ||
  fail "a drop file of 20 lines: $(cat "$work/stderr")"
cmp -s "$node_source/tamrix.dat" "$node/tamrix.dat" || fail "a drop file of 20 lines: database changed"

# Tamrix is found beside the door, else on PATH.
alone=$work/alone
mkdir "$alone"
cp "$door" "$alone/tamrix-door"
(cd "$work" && exec env PATH=/nonexistent "$alone/tamrix-door" "$bbs/door.sys" \
  </dev/null >/dev/null 2>"$work/stderr")
code=$?
[ "$code" -eq 1 ] || fail "no tamrix: exit code $code"
grep -q '^tamrix-door: tamrix is neither beside' "$work/stderr" ||
  fail "no tamrix: $(cat "$work/stderr")"
rm -f "$record"
(cd "$work" && exec setsid -w env PATH="/nonexistent:$fake" "$alone/tamrix-door" "$bbs/door.sys" \
  </dev/null >/dev/null 2>&1)
code=$?
[ "$code" -eq 0 ] && [ -s "$record" ] || fail "tamrix on PATH: exit code $code, not run"

exit $failed
