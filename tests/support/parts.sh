# The part of a test script that its argument names, for scripts whose
# "# ctest parts:" lines list their parts (ctest runs one test a part; run
# without an argument, a script runs them all, in turn). Source it, then call
#   choose_part "$0" "$@"
# It sets part ("all" without an argument) and share ("1/1", or the share
# after a colon: "kill:2/3" is share 2 of 3 of the part kill); a part that
# the script does not list ends it with status 2.
choose_part() {
  local script=$1 known
  part=${2:-all}
  share=1/1
  [[ $part == *:* ]] && share=${part#*:} && part=${part%%:*}
  known=$(sed -n 's/^# ctest parts: //p' "$script" | tr ' ' '\n' | sed 's/:.*//' | uniq |
    tr '\n' ' ')
  if [ "$part" != all ] && [[ " $known" != *" $part "* ]]; then
    echo "FAIL no part $part: one of ${known% }"
    exit 2
  fi
}

# Whether the part named is to be run.
wanted() { [ "$part" = all ] || [ "$part" = "$1" ]; }
