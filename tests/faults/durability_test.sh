#!/usr/bin/env bash
# What reaches stable storage, and in what order, seen with strace: the work
# file is committed (fsync) after its last write and before its close, and a
# new work file's directory entry too; the command interpreter's DEL commits
# the directory after the delete, and REN after the rename; and the work file
# is committed before the database is deleted. So after a power cut
# "tamrix.dat" holds the old or the new database, or is absent with the whole
# new one in "tamrix.tmp".
set -u
source "$(dirname "$0")/lib.sh"
require_strace

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT

# Checks the order of the commits in a trace of a run in the node. With
# created, the work file's directory entry must be committed too.
check_commits() {
  local node=$1 trace=$2 created=$3 problems
  problems=$(awk -v node="$node" -v created="$created" '
    { line[NR] = $0 }
    END {
      tmp = node "/tamrix.tmp>"; dat = node "/tamrix.dat"; dir = "<" node ">"
      for (i = 1; i <= NR; i++) {
        l = line[i]
        if ((l ~ /pwrite64\(|write\(|ftruncate\(/) && index(l, tmp)) last_write = i
        if (l ~ /openat\(/ && index(l, "tamrix.tmp") && l ~ /O_CREAT/) create = i
        if (l ~ /unlink(at)?\(/ && index(l, dat "\"")) unlink_at = i
        if (l ~ /rename(at2?)?\(/ && index(l, "tamrix.tmp") && index(l, dat "\"")) rename_at = i
      }
      if (!last_write) print "no write of the work file seen"
      if (!unlink_at) print "no delete of the database seen"
      if (!rename_at) print "no rename of the work file seen"
      for (i = last_write + 1; i <= NR; i++) {
        if (!tmp_fsync && line[i] ~ /fsync\(/ && index(line[i], tmp) && line[i] ~ /= 0$/) tmp_fsync = i
        if (!tmp_close && line[i] ~ /close\(/ && index(line[i], tmp)) tmp_close = i
      }
      if (!tmp_fsync) print "the work file is not committed after its last write"
      else if (tmp_close && tmp_close < tmp_fsync) print "the work file is closed before its commit"
      if (tmp_fsync && unlink_at && unlink_at < tmp_fsync) print "the database is deleted before the work file is committed"
      if (created == 1) {
        if (!create) print "the work file was not created"
        for (i = create + 1; i <= NR; i++)
          if (!entry && line[i] ~ /fsync\(/ && index(line[i], dir) && line[i] ~ /= 0$/) entry = i
        if (!entry || (unlink_at && entry > unlink_at)) print "the new work file'"'"'s directory entry is not committed"
      }
      split(line[unlink_at], u, " "); split(line[rename_at], r, " ")
      for (i = unlink_at + 1; i <= NR; i++) {
        split(line[i], f, " ")
        if (f[1] == u[1] && line[i] ~ /fsync\(/ && index(line[i], dir)) del_sync = i
        if (f[1] == r[1] && i > rename_at && line[i] ~ /fsync\(/ && index(line[i], dir)) ren_sync = i
      }
      if (!del_sync) print "DEL does not commit the directory after the delete"
      if (!ren_sync) print "REN does not commit the directory after the rename"
    }' "$trace")
  [ -z "$problems" ] || fail "$4: $(tr '\n' ';' <<<"$problems")"
}

calls=fsync,fdatasync,sync,syncfs,write,pwrite64,ftruncate,close,openat,unlink,unlinkat,rename,renameat,renameat2
for case in "new work file" "work file left by an earlier run"; do
  node=$(mktemp -d "$work/nXXXXXX")
  make_node "$node" 3000
  created=1
  if [ "$case" != "new work file" ]; then
    printf 'an earlier run, cut\r\n' >"$node/tamrix.tmp"
    created=0
  fi
  (cd "$node" && setsid -w strace -f -y -o "$node/.trace" -e trace=$calls "$binary" \
    </dev/null >"$node/.out" 2>&1)
  report=$(reported_error "$node")
  if [ -n "$report" ] || ! grep -q "Comment of the run"$'\r$' "$node/tamrix.dat"; then
    fail "$case: the run did not update the database ($report)"
  fi
  check_commits "$node" "$node/.trace" "$created" "$case"
done
finish "durability: the commits of two runs in order"
