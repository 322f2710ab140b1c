#!/usr/bin/env bash
# An error report names the program's line only when the service that the
# program called marks the call first thing:
#   const ServiceCall call{__builtin_return_address(0)};
# Read from the built objects: every run-time function that the program's
# objects (app/) call and that can raise an error must touch
# runtime::program_calls in its own code (the ServiceCall, inlined or
# called). A function can raise when its code reaches raise_error,
# raise_fatal or stop_for_sysop, or a call into the machine (where DOS may
# meet a critical error, whose handler raises one), through the run-time's own
# calls and jumps. Read unoptimized (the sanitized build) every function is
# its own; optimized, what the compiler made of them.
#
#   service_call_test.sh [APP_ARCHIVE RUNTIME_ARCHIVE]
#
# Without archives it reads each pair of the build (TAMRIX_BUILD_DIR) whose
# run-time objects hold machine code: link-time optimization leaves none in
# the shipped pair's, and the pair over the machine in memory is built from
# the same sources with the same flags.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The machine's calls that only read what the machine set up before the
# program began: they meet no critical error.
readonly kQuietMachineCalls='program_segment_prefix|environment_block|program_segment|data_area|code_location'
# The start-up makes no mark: it clears the program's calls first, and its
# failures are reported without an address.
readonly kUnmarked='runtime::start_up()'

symbols() { nm -u --format=posix "$1" | awk '{print $1}' | sort -u; }

# Prints each function that lacks its mark, demangled, then "checked N".
unmarked_services() {
  local app=$1 runtime=$2
  {
    symbols "$app" | sed 's/^/called /'
    printf 'raises %s\n' _ZN7runtime11raise_errorEh _ZN7runtime11raise_fatalENS_14FatalConditionE \
      _ZN7runtime14stop_for_sysopEPKcjS1_h
    symbols "$runtime" | paste -d ' ' - <(symbols "$runtime" | c++filt) |
      awk -v quiet="^platform::($kQuietMachineCalls)\\\\(" \
        '{ name = $0; sub(/^[^ ]+ /, "", name) }
         name ~ /^platform::/ && name !~ quiet { print "raises", $1 }'
    nm -A --defined-only --format=posix "$runtime" | awk '{print "defined", $1, $2, $3}'
    objdump -dr --no-show-raw-insn "$runtime"
  } | awk -f "$here/service_calls.awk" | c++filt
}

# Checks one pair; 1 when a service lacks its mark or nothing was read.
check_pair() {
  local app=$1 runtime=$2 output status lacking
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
  local marked=$((${output##*checked } - $(grep -cxF "$kUnmarked" <<<"$output")))
  echo "ok $(basename "$app"): the $marked services it calls that can raise mark the call"
}

if [ $# -eq 2 ]; then
  check_pair "$1" "$2"
  exit
fi
build=${TAMRIX_BUILD_DIR:?}
failed=0
read_pairs=0
for suffix in "" _in_memory; do
  app=$build/libtamrix_app$suffix.a
  runtime=$build/libtamrix_runtime$suffix.a
  [ -f "$app" ] && [ -f "$runtime" ] || continue
  if ! objdump -d "$runtime" | grep -q '^[0-9a-f]* <'; then
    echo "skipped $(basename "$runtime"): its objects hold link-time optimization's code only"
    continue
  fi
  read_pairs=$((read_pairs + 1))
  check_pair "$app" "$runtime" || failed=1
done
if [ $read_pairs -eq 0 ]; then
  echo "FAIL no pair of program and run-time archives with machine code in $build"
  exit 1
fi
exit $failed
