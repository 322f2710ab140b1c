#!/usr/bin/env bash
# An error report names the program's line only when the service that the
# program called marks the call first thing:
#   const ServiceCall call{__builtin_return_address(0)};
# and the program's call stays a call. Read from the built objects:
# - app/'s objects hold machine code (no link-time optimization, which could
#   inline a service into the program) and none of their functions jumps to
#   another (no sibling call, which returns to the caller above);
# - every run-time function that they call and that can raise an error
#   touches runtime::program_calls in its own code (the ServiceCall, inlined
#   or called). A function can raise when its code reaches raise_error,
#   raise_fatal or stop_for_sysop, or a call into the machine (where DOS may
#   meet a critical error, whose handler raises one), through the run-time's
#   own calls and jumps. Unoptimized (the sanitized build) every function is
#   its own; optimized, the check reads what the compiler made of them.
#
#   service_call_test.sh [APP_ARCHIVE RUNTIME_ARCHIVE]
#
# Without archives it reads both pairs of the build (TAMRIX_BUILD_DIR), the
# shipped one and the one over the machine in memory, built from the same
# sources with the same flags; the marks only where the run-time's objects
# hold machine code (link-time optimization leaves none in the shipped one's).
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The machine's calls that only read what the machine set up before the
# program began: they meet no critical error.
readonly kQuietMachineCalls='program_segment_prefix|environment_block|program_segment|data_area|code_location'
# The start-up makes no mark: it clears the program's calls first, and its
# failures are reported without an address.
readonly kUnmarked='runtime::start_up()'

symbols() { nm -u --format=posix "$1" | awk '{print $1}' | sort -u; }

readonly kRaising=(_ZN7runtime11raise_errorEh _ZN7runtime11raise_fatalENS_14FatalConditionE
  _ZN7runtime14stop_for_sysopEPKcjS1_h)

# Prints each function that lacks its mark, demangled, then "checked N"; 1
# when a raising function is not in the run-time.
unmarked_services() (
  set -o pipefail
  local app=$1 runtime=$2 raising defined
  defined=$(nm --defined-only --format=posix "$runtime")
  for raising in "${kRaising[@]}"; do
    grep -q "^$raising T " <<<"$defined" || {
      echo "FAIL $(c++filt "$raising") is not defined in $runtime" >&2
      return 1
    }
  done
  {
    symbols "$app" | sed 's/^/called /'
    printf 'raises %s\n' "${kRaising[@]}"
    symbols "$runtime" | paste -d ' ' - <(symbols "$runtime" | c++filt) |
      awk -v quiet="^platform::($kQuietMachineCalls)\\\\(" \
        '{ name = $0; sub(/^[^ ]+ /, "", name) }
         name ~ /^platform::/ && name !~ quiet { print "raises", $1 }'
    nm -A --defined-only --format=posix "$runtime" | awk '{print "defined", $1, $2, $3}'
    objdump -dr --no-show-raw-insn "$runtime"
  } | awk -f "$here/service_calls.awk" | c++filt
)

holds_code() { objdump -d "$1" | grep -q '^[0-9a-f]* <'; }

# The program's jumps to another function (sibling calls), as "FUNCTION ->
# TARGET", demangled: a service jumped to returns to the caller above and
# takes its return address. A jump to a part of the function itself is no
# call.
program_jumps() {
  objdump -dr --no-show-raw-insn "$1" | awk '
    function flush() {
      if (target != "" && target != current && target != current ".cold" &&
          current != target ".cold") print current " -> " target
      jump = 0; target = ""
    }
    /^[0-9a-f]+ <.+>:$/ { flush(); current = substr($2, 2, length($2) - 3); next }
    /^[ \t]+[0-9a-f]+: R_[0-9A-Z_]+[ \t]/ {
      if (jump) { target = $3; sub(/[+-]0x[0-9a-f]+$/, "", target); if (target ~ /^\./) target = "" }
      next
    }
    /^[ \t]+[0-9a-f]+:\t/ {
      flush()
      split($0, part, "\t")
      if (part[2] ~ /^(notrack |bnd )?j[a-z]+[ \t]/ && part[2] !~ /\*/) {
        jump = 1
        if (match(part[2], /<[^>+]+/)) target = substr(part[2], RSTART + 1, RLENGTH - 1)
      }
    }
    END { flush() }' | c++filt
}

# Checks that the program's objects are built as its calls need: machine
# code (no link-time optimization), every call into another function a call.
check_program() {
  local app=$1 jumps
  if ! holds_code "$app"; then
    echo "FAIL $(basename "$app") holds no machine code: app/ must stay out of link-time" \
      "optimization, or a service inlined into the program's call takes the return address" \
      "of the caller above"
    return 1
  fi
  jumps=$(program_jumps "$app")
  [ -z "$jumps" ] && return 0
  while IFS= read -r jump; do
    echo "FAIL $(basename "$app"): a sibling call, $jump: app/ must be compiled with" \
      "-fno-optimize-sibling-calls, or the service names the line of the caller above"
  done <<<"$jumps"
  return 1
}

# Checks the marks of the services that the program calls; 1 when one lacks
# its mark or nothing was read.
check_marks() {
  local app=$1 runtime=$2 output status lacking marked
  output=$(unmarked_services "$app" "$runtime")
  status=$?
  lacking=$(grep -v '^checked ' <<<"$output" | grep -vxF "$kUnmarked")
  if [ $status -ne 0 ] || ! grep -qE '^checked [1-9]' <<<"$output"; then
    echo "FAIL could not read the services that $(basename "$app") calls from $runtime"
    return 1
  fi
  if [ -n "$lacking" ]; then
    while IFS= read -r service; do
      echo "FAIL $service can raise an error but does not mark the program's call:" \
        "begin it with const ServiceCall call{__builtin_return_address(0)};" \
        "($(basename "$runtime"))"
    done <<<"$lacking"
    return 1
  fi
  marked=$((${output##*checked } - $(grep -cxF "$kUnmarked" <<<"$output")))
  echo "ok $(basename "$app"): the $marked services it calls that can raise mark the call"
}

# Both checks of one pair; the marks only where the run-time's objects hold
# machine code.
check_pair() {
  local app=$1 runtime=$2
  check_program "$app" || return 1
  if ! holds_code "$runtime"; then
    echo "skipped the marks in $(basename "$runtime"): its objects hold link-time" \
      "optimization's code only"
    return 2
  fi
  check_marks "$app" "$runtime"
}

if [ $# -eq 2 ]; then
  check_pair "$1" "$2"
  exit
fi
build=${TAMRIX_BUILD_DIR:?}
failed=0
read_marks=0
for suffix in "" _in_memory; do
  app=$build/libtamrix_app$suffix.a
  runtime=$build/libtamrix_runtime$suffix.a
  [ -f "$app" ] && [ -f "$runtime" ] || continue
  check_pair "$app" "$runtime"
  case $? in
    0) read_marks=$((read_marks + 1)) ;;
    1) failed=1 ;;
  esac
done
if [ $failed -eq 0 ] && [ $read_marks -eq 0 ]; then
  echo "FAIL no pair of program and run-time archives with machine code in $build"
  exit 1
fi
exit $failed
