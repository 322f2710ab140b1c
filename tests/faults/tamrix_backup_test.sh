#!/usr/bin/env bash
# TAMRIX_BACKUP=1 keeps the database that a run replaces as tamrix.bak:
#   1. tamrix.bak is the database before the run: for a first run, a second
#      run, and an older tamrix.bak that is a symbolic link, a second name of
#      another file or spelled TAMRIX.BAK (what the old name reached stays);
#   2. unset or any other value: no backup made, an older one left alone;
#   3. a backup that cannot be kept stops the run before its commands with
#      one line naming tamrix.bak and the cause, every file as it was and no
#      work file left: a directory of that name, two spellings, a file system
#      without hard links (EPERM or EOPNOTSUPP from the link, injected), an
#      older backup of another user in a sticky directory, a database that
#      this node user may not link (protected hard links);
#   4. the database and tamrix.bak as two names of one file, as a run cut
#      after its backup leaves them: the next run takes them up.
set -u
source "$(dirname "$0")/lib.sh"
require_strace

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/base"
make_node "$work/base" 50
cases=0

# A fresh node directory for the case, its database also kept as .before.
fresh_node() {
  local node=$work/$1
  mkdir "$node"
  cp "$work/base/DOOR.SYS" "$work/base/tamrix.dat" "$node/"
  cp "$node/tamrix.dat" "$node/.before"
  echo "$node"
}

backup_run() { TAMRIX_BACKUP=1 run_in "$@"; }

# The run updated the database and kept the one before as tamrix.bak, a file
# of its own.
expect_backup() {
  local node=$1 what=$2 status=$3
  cases=$((cases + 1))
  [ "$status" = 0 ] || fail "$what: exit status $status: $(cat "$node/.err")"
  [ -s "$node/.err" ] && fail "$what: standard error: $(cat "$node/.err")"
  grep -q "Comment of the run"$'\r$' "$node/tamrix.dat" || fail "$what: no update"
  [ -f "$node/tamrix.bak" ] && [ ! -L "$node/tamrix.bak" ] || fail "$what: no tamrix.bak file"
  cmp -s "$node/tamrix.bak" "$node/.before" || fail "$what: tamrix.bak is not the database before"
  [ "$(stat -c %h "$node/tamrix.bak")" = 1 ] || fail "$what: tamrix.bak has another name"
  [ -e "$node/tamrix.tmp" ] && fail "$what: the work file was left"
  [ -s "$node/tamrix.lck" ] && fail "$what: the lock file keeps a record"
}

# Every entry of the node as the sysop sees it: name, type, and the bytes of
# a file or the target of a link (the run's own output and lock file left out).
entries_of() {
  local path
  for path in "$1"/* "$1"/*/*; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    case ${path##*/} in tamrix.lck) continue ;; esac
    if [ -L "$path" ]; then
      echo "${path#"$1"/} -> $(readlink "$path")"
    elif [ -f "$path" ]; then
      echo "${path#"$1"/} $(stat -c '%i %h' "$path") $(md5sum <"$path")"
    else
      echo "${path#"$1"/} $(stat -c %F "$path")"
    fi
  done
}

# 1. The backup is the database before the run.
node=$(fresh_node first)
backup_run "$node"
expect_backup "$node" "a first run" $?
[ "$(stat -c %a "$node/tamrix.bak")" = "$(stat -c %a "$node/.before")" ] ||
  fail "a first run: tamrix.bak has not the database's mode"
cp "$node/tamrix.dat" "$node/.before"
make_drop_file "$(caller_name 2)" "Comment of the run" "$node/DOOR.SYS"
backup_run "$node"
expect_backup "$node" "a second run" $?

node=$(fresh_node symlink)
printf 'kept elsewhere\r\n' >"$work/elsewhere"
ln -s "$work/elsewhere" "$node/tamrix.bak"
backup_run "$node"
expect_backup "$node" "a tamrix.bak that is a symbolic link" $?
[ "$(cat "$work/elsewhere")" = $'kept elsewhere\r' ] ||
  fail "a tamrix.bak that is a symbolic link: the file it named was changed"

node=$(fresh_node dangling)
ln -s "$work/nowhere" "$node/tamrix.bak"
backup_run "$node"
expect_backup "$node" "a tamrix.bak that is a dangling symbolic link" $?
[ -e "$work/nowhere" ] && fail "a dangling tamrix.bak: the file it named was made"

node=$(fresh_node hardlink)
printf 'an archive of the sysop\r\n' >"$node/archive"
ln "$node/archive" "$node/tamrix.bak"
backup_run "$node"
expect_backup "$node" "a tamrix.bak that is a second name of another file" $?
[ "$(cat "$node/archive")" = $'an archive of the sysop\r' ] ||
  fail "a tamrix.bak that is a second name: the other file was changed"

node=$(fresh_node upper)
printf 'older backup\r\n' >"$node/TAMRIX.BAK"
backup_run "$node"
expect_backup "$node" "an older backup spelled TAMRIX.BAK" $?
[ -e "$node/TAMRIX.BAK" ] && fail "an older backup spelled TAMRIX.BAK: it is still there"

# 2. No backup unless TAMRIX_BACKUP is 1.
for value in unset 0 yes "1 " ""; do
  for older in none file; do
    cases=$((cases + 1))
    what="TAMRIX_BACKUP=$value, older backup: $older"
    node=$(fresh_node "value${value// /_}$older")
    [ $older = file ] && printf 'older backup\r\n' >"$node/tamrix.bak"
    before=$(entries_of "$node" | grep '^tamrix.bak')
    if [ "$value" = unset ]; then
      (unset TAMRIX_BACKUP && run_in "$node")
    else
      TAMRIX_BACKUP=$value run_in "$node"
    fi
    status=$?
    [ "$status" = 0 ] || fail "$what: exit status $status: $(cat "$node/.err")"
    grep -q "Comment of the run"$'\r$' "$node/tamrix.dat" || fail "$what: no update"
    [ "$(entries_of "$node" | grep '^tamrix.bak')" = "$before" ] ||
      fail "$what: tamrix.bak is $(entries_of "$node" | grep '^tamrix.bak'), was $before"
  done
done

# 3. A backup that cannot be kept: the run stops before its commands.
# expect_refusal NODE WHAT LINE RUN...: the run's one line begins with LINE.
expect_refusal() {
  local node=$1 what=$2 line=$3 before status
  shift 3
  cases=$((cases + 1))
  before=$(entries_of "$node")
  "$@"
  status=$?
  [ "$status" = 1 ] || fail "$what: exit status $status, not 1"
  [ "$(wc -l <"$node/.err")" = 1 ] || fail "$what: not one line: $(cat "$node/.err")"
  [[ $(cat "$node/.err") == "tamrix: $line"* ]] || fail "$what: standard error: $(cat "$node/.err")"
  [ -n "$(reported_error "$node")" ] || fail "$what: no error report"
  [ "$(entries_of "$node")" = "$before" ] || fail "$what: the node changed:
$(diff <(echo "$before") <(entries_of "$node"))"
  [ -s "$node/tamrix.lck" ] && fail "$what: the lock file keeps a record"
}

node=$(fresh_node directory)
mkdir "$node/tamrix.bak"
expect_refusal "$node" "a directory named tamrix.bak" \
  "$node/tamrix.bak: the backup cannot be kept: a directory has its name; remove or rename it" \
  backup_run "$node"

node=$(fresh_node fifo)
mkfifo "$node/tamrix.bak"
expect_refusal "$node" "a FIFO named tamrix.bak" \
  "$node/tamrix.bak: the backup cannot be kept: a file that is not a regular one has its name" \
  backup_run "$node"

node=$(fresh_node spellings)
printf 'one\r\n' >"$node/TAMRIX.BAK"
printf 'two\r\n' >"$node/tamrix.bak"
expect_refusal "$node" "TAMRIX.BAK and tamrix.bak" "TAMRIX.BAK is ambiguous: " backup_run "$node"

# A file system without hard links answers the link with EPERM or EOPNOTSUPP.
no_links_run() {
  (cd "$1" && TAMRIX_BACKUP=1 exec setsid -w strace -o /dev/null \
    -e trace=link,linkat -e inject=link,linkat:error="$2" "$binary" \
    </dev/null >"$1/.out" 2>"$1/.err")
}
for older in none file; do
  node=$(fresh_node "eperm$older")
  [ $older = file ] && printf 'older backup\r\n' >"$node/tamrix.bak"
  line="$node/tamrix.bak: the database cannot be kept as its backup: Operation not permitted (a file system without hard links"
  if [ $older = none ]; then
    expect_refusal "$node" "link refused with EPERM" "$line" no_links_run "$node" EPERM
  else
    # The older backup's name was removed before the link failed: said so.
    cases=$((cases + 1))
    no_links_run "$node" EPERM
    [ "$?" = 1 ] || fail "EPERM after an older backup: the run did not stop"
    grep -q "; the older backup was removed$" "$node/.err" ||
      fail "EPERM after an older backup: standard error: $(cat "$node/.err")"
    cmp -s "$node/tamrix.dat" "$node/.before" || fail "EPERM after an older backup: database changed"
    [ -e "$node/tamrix.tmp" ] && fail "EPERM after an older backup: the work file was left"
  fi
done
node=$(fresh_node eopnotsupp)
expect_refusal "$node" "link refused with EOPNOTSUPP" \
  "$node/tamrix.bak: the database cannot be kept as its backup: Operation not supported (a file system without hard links)" \
  no_links_run "$node" EOPNOTSUPP

# Node users of one group: 61001 runs, 61002 ran last (needs root).
as_user() {
  local node=$1 uid=$2
  (cd "$node" && TAMRIX_BACKUP=1 exec setsid -w setpriv --reuid="$uid" --regid=61000 \
    --clear-groups -- "$binary" </dev/null >"$node/.out" 2>"$node/.err")
}
if [ "$(id -u)" = 0 ]; then
  require_tools setpriv
  node=$(fresh_node sticky)
  printf 'older backup\r\n' >"$node/tamrix.bak"
  chown 61001:61000 "$node/tamrix.dat" "$node/DOOR.SYS"
  chown 61002:61000 "$node/tamrix.bak"
  chmod 1777 "$node"
  expect_refusal "$node" "an older backup of another user in a sticky directory" \
    "$node/tamrix.bak: the older backup cannot be removed: Operation not permitted" \
    as_user "$node" 61001

  node=$(fresh_node protected)
  chown 61001:61000 "$node/tamrix.dat"
  chmod 644 "$node/tamrix.dat"
  chgrp 61000 "$node"
  chmod 2770 "$node"
  if [ "$(cat /proc/sys/fs/protected_hardlinks)" = 1 ]; then
    expect_refusal "$node" "a database the node user may not write" \
      "$node/tamrix.bak: the database cannot be kept as its backup: Operation not permitted" \
      as_user "$node" 61002
  fi
  # Group write for the node users: the backup is kept.
  chmod 660 "$node/tamrix.dat"
  as_user "$node" 61002
  expect_backup "$node" "a database of the node users' group, mode 0660" $?
else
  echo "skipped: node users (needs root)"
fi

# 4. A run cut between its backup and its DEL leaves the database and
# tamrix.bak as one file; with the record of its work file, when cut after
# that. The next run, asked for a backup or not, takes them up.
for cut in backup record; do
  for value in 1 unset; do
    node=$(fresh_node "cut$cut$value")
    ln "$node/tamrix.dat" "$node/tamrix.bak"
    if [ $cut = record ]; then
      printf 'the work file of the cut run\r\n' >"$node/tamrix.tmp"
      stat -c 'replacing tamrix.tmp inode=%i size=%s mtime=%.9Y' "$node/tamrix.tmp" >"$node/tamrix.lck"
    fi
    if [ $value = 1 ]; then backup_run "$node"; else (unset TAMRIX_BACKUP && run_in "$node"); fi
    expect_backup "$node" "cut after the $cut, then a run with TAMRIX_BACKUP $value" $?
  done
done

finish "TAMRIX_BACKUP: $cases cases"
