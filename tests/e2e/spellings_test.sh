#!/usr/bin/env bash
# One name, one file. A node directory where two host files bear one DOS name
# (the work file, the database or the drop file in two spellings): each of two
# runs stops before it touches anything, with one line that names both
# spellings, and exit status 1; every file keeps its bytes. An upper-case
# TAMRIX.DAT alone is the database: both runs update it, and it then bears the
# lower-case name; so do 16 runs at once. A stale TAMRIX.TMP alone is the work
# file.
set -u
source "$(dirname "$0")/../faults/lib.sh"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
export TZ=UTC

# What a file looks like to the sysop in the line: its path, size and time.
described() { echo "$1 ($(stat -c %s "$1") bytes, modified $(date -d "@$(stat -c %Y "$1")" '+%F %T'))"; }

# Every file of a node as "name:checksum", in byte order.
contents() { (cd "$1" && for name in $(LC_ALL=C ls -A | grep -v '^\.\(out\|err\)$'); do
  echo "$name:$(md5sum <"$name" | cut -c1-32)"; done); }

template=$work/template
model=$work/model.dat
make_template "$template" 20 "$model"

# name|one spelling|the other|the DOS name that both bear
rows=(
  "work file|TAMRIX.TMP|tamrix.tmp|TAMRIX.TMP"
  "database capitalised|TAMRIX.DAT|Tamrix.dat|TAMRIX.DAT"
  "database in lower case|TAMRIX.DAT|tamrix.dat|TAMRIX.DAT"
  "drop file|DOOR.SYS|door.sys|DOOR.SYS"
)

# The node of a row: the drop file and the database of the template, then the
# two spellings with bytes of their own (a stale and a cut work file, an old
# and a current database, two callers' drop files).
make_row_node() {
  local node=$1 first=$2 second=$3
  mkdir "$node"
  cp "$template/DOOR.SYS" "$template/tamrix.dat" "$node/"
  rm -f "$node/$first" "$node/$second"
  case $first in
    TAMRIX.TMP) make_database 12 "$node/$first"
      head -c 700 "$node/tamrix.dat" >"$node/$second" ;;
    TAMRIX.DAT) rm -f "$node/tamrix.dat"; make_database 5 "$node/$first"
      make_database 20 "$node/$second" ;;
    DOOR.SYS) cp "$template/DOOR.SYS" "$node/$first"
      make_drop_file "$(caller_name 7)" "Another caller" "$node/$second" ;;
  esac
}

for row in "${rows[@]}"; do
  IFS='|' read -r title first second dos_name <<<"$row"
  node=$work/${title// /_}
  make_row_node "$node" "$first" "$second"
  touch -d '2027-01-02 10:00:00' "$node/$first"
  touch -d '2027-01-02 11:30:00' "$node/$second"
  spellings=$(printf '%s\n' "$first" "$second" | LC_ALL=C sort)
  expected="tamrix: $dos_name is ambiguous: $(described "$node/$(echo "$spellings" | head -1)") and"
  expected+=" $(described "$node/$(echo "$spellings" | tail -1)") are one name to DOS, which does"
  expected+=" not tell case apart, so none of them is used; keep the one meant and remove or"
  expected+=" rename the other"
  before=$(contents "$node")
  for run in 1 2; do
    run_in "$node"
    code=$?
    [ $code -eq 1 ] || fail "$title, run $run: exit status $code, not 1"
    [ "$(cat "$node/.err")" = "$expected" ] ||
      fail "$title, run $run: standard error $(cat "$node/.err"), not $expected"
    [ "$(contents "$node")" = "$before" ] ||
      fail "$title, run $run: the files changed to $(contents "$node" | tr '\n' ' ')"
  done
done

# One spelling alone, in upper case, is the file: TAMRIX.DAT updated as
# tamrix.dat would be and named so afterwards; a stale TAMRIX.TMP replaced by
# the new work file, which then takes the database's place.
for alone in TAMRIX.DAT TAMRIX.TMP; do
  node=$work/alone_$alone
  mkdir "$node"
  cp "$template/DOOR.SYS" "$node/"
  if [ $alone = TAMRIX.DAT ]; then
    cp "$template/tamrix.dat" "$node/TAMRIX.DAT"
  else
    cp "$template/tamrix.dat" "$node/"
    make_database 3 "$node/TAMRIX.TMP"
  fi
  for run in 1 2; do
    run_in "$node"
    code=$?
    [ $code -eq 0 ] || fail "$alone alone, run $run: exit status $code"
    [ -s "$node/.err" ] && fail "$alone alone, run $run: $(head -c 300 "$node/.err")"
    [ "$(cd "$node" && LC_ALL=C ls)" = "$(printf 'DOOR.SYS\ntamrix.dat\ntamrix.lck')" ] ||
      fail "$alone alone, run $run: the node holds $(cd "$node" && ls | tr '\n' ' ')"
    cmp -s "$node/tamrix.dat" "$model" || fail "$alone alone, run $run: not the new database"
  done
done

# Sixteen callers' runs at once on an upper-case TAMRIX.DAT: each waits for the
# lock and finds the database under the name the run before it left.
node=$work/at_once
mkdir "$node"
make_database 16 "$node/TAMRIX.DAT"
pids=()
for caller in $(seq 0 15); do
  mkdir "$node/drop$caller"
  make_drop_file "$(caller_name "$caller")" "Update $caller" "$node/drop$caller/DOOR.SYS"
  (cd "$node" && exec setsid -w "$binary" "drop$caller/DOOR.SYS" </dev/null >/dev/null \
    2>"$node/drop$caller/err") &
  pids+=($!)
done
for caller in $(seq 0 15); do
  wait "${pids[$caller]}" || fail "16 at once: caller $caller's run: exit status $?"
done
for caller in $(seq 0 15); do
  [ -s "$node/drop$caller/err" ] && fail "16 at once: $(head -c 300 "$node/drop$caller/err")"
  [ "$(grep -c "^$(caller_name "$caller") .*Update $caller"$'\r$' "$node/tamrix.dat")" = 1 ] ||
    fail "16 at once: caller $caller's update is not there once"
done
[ "$(wc -l <"$node/tamrix.dat")" = 16 ] || fail "16 at once: $(wc -l <"$node/tamrix.dat") lines"
[ -e "$node/TAMRIX.DAT" ] && fail "16 at once: TAMRIX.DAT is still there"

finish "${#rows[@]} pairs of spellings and two upper-case files alone, each run twice;" \
  "16 runs at once on an upper-case database"
