#!/usr/bin/env bash
# The long versions of the fault tests (make soak): each script of this
# folder with SOAK=1, one after the other, against the build given, with the
# environment that CTest gives them. Prints each test's figures and a total.
#
#   soak.sh BUILD_DIRECTORY
set -u
build=$(cd "${1:?build directory}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
export SOAK=1
export TAMRIX_BINARY=$build/tamrix
export TAMRIX_COMMAND=$build/command
export TAMRIX_SOURCE_DIR=$top
export TAMRIX_FIXTURES=$top/tests/fixtures
passed=0
failed=0
skipped=0
for test in "$here"/*_test.sh; do
  name=$(basename "$test" .sh)
  echo "=== $name"
  start=$(date +%s)
  bash "$test"
  status=$?
  echo "=== $name: status $status, $(($(date +%s) - start)) s"
  case $status in
    0) passed=$((passed + 1)) ;;
    77) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
done
echo "soak: $passed passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ]
