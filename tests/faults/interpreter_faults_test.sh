#!/usr/bin/env bash
# The shipped command interpreter when the host fails it: a DEL or REN whose
# directory cannot be committed (fsync fails, injected with strace) may not
# last, and a message that cannot be written (standard output on /dev/full)
# is lost; either way a line on standard error, when it can be written, and
# exit status 1. The change itself is still made, and DOS's own messages are
# no failure.
set -u
source "$(dirname "$0")/lib.sh"
require_strace

work=$(scratch_directory)
trap 'rm -rf "$work"' EXIT

commit_fails=(strace -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:error=EIO)
traced=(strace -o /dev/null -e trace=fsync,fdatasync)

# One row: its name, the files made first, how the interpreter runs (as is,
# traced, or with its commits failing), where standard output and error go,
# the command line, then the exit status, standard output, the line on
# standard error ("" for none; @ stands for the directory) and the files left.
check() {
  local name=$1 files=$2 how=$3 out=$4 err=$5 line=$6 status=$7 output=$8 error=$9
  local left=${10} directory file got actual runner=()
  directory=$(mktemp -d "$work/dXXXXXX")
  for file in $files; do printf '%s\n' "$file" >"$directory/$file"; done
  case $how in
    traced) runner=("${traced[@]}") ;;
    commit-fails) runner=("${commit_fails[@]}") ;;
  esac
  # The command line is split into its words, and a wildcard stays one.
  # shellcheck disable=SC2086
  (cd "$directory" && set -f && exec "${runner[@]}" "$interpreter" /C $line \
    >"${out/@/$directory/.out}" 2>"${err/@/$directory/.err}")
  got=$?
  [ "$got" = "$status" ] || fail "$name: exit status $got, not $status"
  if [ "$out" = @ ]; then
    actual=$(tr -d '\r' <"$directory/.out")
    [ "$actual" = "$output" ] || fail "$name: standard output '$actual', not '$output'"
  fi
  if [ "$err" = @ ]; then
    actual=$(cat "$directory/.err")
    [ "$actual" = "${error//@/$(cd "$directory" && pwd -P)}" ] ||
      fail "$name: standard error '$actual', not '${error//@/$directory}'"
  fi
  actual=$(cd "$directory" && ls | tr '\n' ' ')
  [ "$actual" = "$left" ] || fail "$name: files left '$actual', not '$left'"
}

lost="may not last: the directory was not committed: Input/output error"
full="tamrix: standard output: No space left on device"
#     name                        files            how          out        err        line                     status output error left
check "DEL, committed"            "a.dat b.dat"    traced       @          @          "del a.dat"              0 "" "" "b.dat "
check "DEL, commit fails"         "a.dat b.dat"    commit-fails @          @          "del a.dat"              1 "" "tamrix: @: DEL $lost" "b.dat "
check "DEL by wildcard, commit fails" "a.tmp b.tmp c.dat" commit-fails @ @         "del *.tmp"              1 "" "tamrix: @: DEL $lost" "c.dat "
check "REN, committed"            "tamrix.tmp"     traced       @          @          "ren tamrix.tmp tamrix.dat" 0 "" "" "tamrix.dat "
check "REN, commit fails"         "tamrix.tmp"     commit-fails @          @          "ren tamrix.tmp tamrix.dat" 1 "" "tamrix: @: REN $lost" "tamrix.dat "
check "DOS message written"       "a.dat"          plain        @          @          "del b.dat"              0 "File not found" "" "a.dat "
check "DOS message not written"   "a.dat"          plain        /dev/full  @          "del b.dat"              1 "" "$full" "a.dat "
check "no message to write"       "a.dat"          plain        /dev/full  @          "del a.dat"              0 "" "" ""
check "neither output written"    "a.dat"          plain        /dev/full  /dev/full  "del b.dat"              1 "" "" "a.dat "
check "commit fails, output full" "a.dat"          commit-fails /dev/full  @          "del a.dat"              1 "" "tamrix: @: DEL $lost" ""
finish "interpreter faults: failed commits and writes end with status 1"
