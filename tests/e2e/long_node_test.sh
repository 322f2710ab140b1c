#!/usr/bin/env bash
# A node directory of any length: of 65, 200 and 1,000 characters, of long and
# dotted names whose 8.3 forms do not fit DOS's current directory, a run
# updates the database as in a short one, through tamrix (the default drop
# file, a relative one, an absolute one that DOS can name) and through
# tamrix-door -d (a drop file anywhere). A drop-file path that DOS cannot
# name is refused, with a line naming it and the limit, and nothing changes.
set -u
source "$(dirname "$0")/../faults/lib.sh"
door=${TAMRIX_DOOR:?}

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT

template=$work/template
model=$work/model.dat
make_template "$template" 40 "$model"
# The drop file as a BBS on the host writes it, with LF line ends.
tr -d '\r' <"$template/DOOR.SYS" >"$work/door.lf"

# A directory below the work directory whose path has the length given, of
# dotted names and long ones with a dot, which DOS sees whole.
long_node() {
  local length=$1 path=$work/n i=0
  local names=(node.directory.with.dots Long-Directory-Name.dir data.node.1)
  while [ ${#path} -lt "$length" ]; do
    path+=/${names[$((i % 3))]}
    i=$((i + 1))
  done
  path=${path:0:$length}
  echo "${path%.}"
}

# name|how it is run (tamrix ARGS, or door ARGS)
runs=(
  "the default drop file|tamrix"
  "a relative drop file|tamrix ./sub/../DOOR.SYS"
  "an absolute drop file that DOS names|tamrix $work/door.dir/DOOR.SYS"
  "tamrix-door, a drop file elsewhere|door $work/door.lf"
  "tamrix-door, the drop file in the node|door NODE/door.lf"
)
mkdir "$work/door.dir"
cp "$template/DOOR.SYS" "$work/door.dir/"

for length in 65 200 1000 3000; do
  node=$(long_node $length)
  for entry in "${runs[@]}"; do
    IFS='|' read -r title command <<<"$entry"
    name="$title, in a node directory of ${#node} characters"
    rm -rf "$node"
    mkdir -p "$node/sub"
    cp "$template/DOOR.SYS" "$template/tamrix.dat" "$work/door.lf" "$node/"
    read -r -a words <<<"${command//NODE/$node}"
    if [ "${words[0]}" = door ]; then
      (cd "$work" && exec setsid -w "$door" -d "$node" "${words[@]:1}" </dev/null \
        >"$node/.out" 2>"$node/.err")
    else
      run_in "$node" "${words[@]:1}"
    fi
    code=$?
    [ $code -eq 0 ] || fail "$name: exit status $code: $(head -c 300 "$node/.err")"
    [ -s "$node/.err" ] && fail "$name: $(head -c 300 "$node/.err")"
    cmp -s "$node/tamrix.dat" "$model" || fail "$name: not the new database"
    [ -e "$node/tamrix.tmp" ] && fail "$name: tamrix.tmp left behind"
  done
done

# An absolute drop-file path into the node directory, too long for DOS's
# command line; a relative one that climbs above the node directory, which is
# drive D:'s root.
node=$(long_node 200)
rm -rf "$node"
mkdir -p "$node"
cp "$template/DOOR.SYS" "$template/tamrix.dat" "$node/"
refusals=(
  "$node/DOOR.SYS|its DOS path has $((${#node} + 11)) characters, more than the 125 of DOS's command line"
  "../$(basename "$node")/DOOR.SYS|the node directory's 8.3 form has more than the 63 characters of a DOS directory, so it is drive D:'s root, and the path climbs above it"
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r path cause <<<"$entry"
  run_in "$node" "$path"
  code=$?
  [ $code -eq 1 ] || fail "$path: exit status $code, not 1"
  expected="tamrix: $path: DOS cannot name this drop file: $cause; give it a path relative to"
  expected+=" the node directory and below it, or run Tamrix through tamrix-door, which hands it"
  expected+=" a short one"
  [ "$(cat "$node/.err")" = "$expected" ] || fail "$path: $(cat "$node/.err")"
  [ -s "$node/.out" ] && fail "$path: the program ran"
  cmp -s "$node/tamrix.dat" "$template/tamrix.dat" || fail "$path: the database changed"
done

# Deeper than the host can give a path of (PATH_MAX): no run, and a line.
deep=$(
  cd "$work" || exit
  for step in $(seq 1 50); do
    mkdir "node.directory.with.dots.of.a.hundred.characters.in.all.of.its.name.as.sysops.seldom.make.$step"
    cd "node.directory.with.dots.of.a.hundred.characters.in.all.of.its.name.as.sysops.seldom.make.$step" || exit
  done
  make_node . 5
  setsid -w "$binary" </dev/null 2>&1
  echo "exit status $?"
)
expected="tamrix: the working directory (the node directory) has no path the host can give:"
expected+=" Numerical result out of range; its path must be shorter than 4096 bytes"
[ "$deep" = "$expected"$'\n'"exit status 1" ] || fail "deeper than PATH_MAX: $deep"

finish "${#runs[@]} ways to run in node directories of 65 to 3,000 characters;" \
  "${#refusals[@]} drop-file paths refused"
