#!/usr/bin/env bash
# Runs Tamrix on a copy of the example node directory, then shows the caller
# database before and after.
set -eu
build=${1:?build directory}
scratch=${2:?scratch directory}
top=$(cd "$(dirname "$0")/.." && pwd)
binary=$(cd "$build" && pwd)/tamrix
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$top/examples/node/." "$scratch/"
cp "$scratch/tamrix.dat" "$scratch/.before"
cd "$scratch"
status=0
"$binary" DOOR.SYS || status=$?
show() { tr -d '\r' <"$1" | sed 's/^/  | /'; }
printf '\nTamrix ended with exit code %d.\n\nThe caller database before the call:\n' "$status"
show .before
printf '\nand after it:\n'
show tamrix.dat
rm -f .before
