# A bounded wait for a state the test can see. Source it, then
#   poll TRIES PAUSE COMMAND...
# runs the command until it succeeds, PAUSE seconds between tries, TRIES
# times at the most: 0 once it succeeded, 1 when it never did.
poll() {
  local tries=$1 pause=$2
  shift 2
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep "$pause"
  done
}
