#!/usr/bin/env bash
# A sysop's backups beside the database are never taken for it. With each
# backup name beside tamrix.dat, a run puts the caller's new record in the
# database and leaves the backup byte for byte as it was, and no file goes
# missing. With only the backup, the run stops with "File not found" and
# leaves the backup alone.
set -u
source "$(dirname "$0")/../faults/lib.sh"

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT
backups=(tamrix.dat~ tamrix.data tamrix.dat_old tamrix.dat-bak TAMRIX.DATBAK tamrix.dat.bak
  TAMRIX.BAK)

# The names in a directory, one a line, in byte order.
names_in() { (cd "$1" && LC_ALL=C ls -A | grep -v '^\(\.out\|\.err\|tamrix\.lck\)$'); }

# A backup that differs from the database in every line: the run must not
# take it for the database.
make_backup() {
  make_database 30 "$1"
  printf 'Backup of the sysop\r\n' >>"$1"
}

template=$work/template
new=$work/new.dat
make_template "$template" 30 "$new"

for index in "${!backups[@]}"; do
  backup=${backups[$index]}

  node=$work/beside$index
  mkdir "$node"
  cp "$template/DOOR.SYS" "$template/tamrix.dat" "$node/"
  make_backup "$node/$backup"
  cp "$node/$backup" "$work/backup"
  names_in "$node" >"$work/before"
  run_in "$node"
  code=$?
  [ $code -eq 0 ] || fail "$backup beside the database: exit status $code"
  [ -s "$node/.err" ] && fail "$backup beside the database: $(head -c 300 "$node/.err")"
  cmp -s "$node/tamrix.dat" "$new" || fail "$backup beside the database: not the new database"
  cmp -s "$node/$backup" "$work/backup" || fail "$backup beside the database: the backup changed"
  names_in "$node" | cmp -s - "$work/before" ||
    fail "$backup beside the database: the names changed to $(names_in "$node" | tr '\n' ' ')"

  node=$work/alone$index
  mkdir "$node"
  cp "$template/DOOR.SYS" "$node/"
  make_backup "$node/$backup"
  names_in "$node" >"$work/before"
  run_in "$node"
  code=$?
  [ $code -eq 1 ] || fail "$backup alone: exit status $code, not 1"
  [ "$(cat "$node/.err")" = "tamrix: tamrix.dat: no such file in $node (File not found)" ] ||
    fail "$backup alone: $(head -c 300 "$node/.err")"
  [ "$(reported_error "$node")" = "File not found" ] ||
    fail "$backup alone: reported \"$(reported_error "$node")\", not File not found"
  cmp -s "$node/$backup" "$work/backup" || fail "$backup alone: the backup changed"
  names_in "$node" | cmp -s - "$work/before" ||
    fail "$backup alone: the names changed to $(names_in "$node" | tr '\n' ' ')"
done

finish "${#backups[@]} backup names, beside the database and alone"
