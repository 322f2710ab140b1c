#!/usr/bin/env bash
# Runs Tamrix on a copy of the example node directory.
set -eu
build=${1:?build directory}
scratch=${2:?scratch directory}
top=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
cp -R "$top/examples/node/." "$scratch/"
binary=$(cd "$build" && pwd)/tamrix
cd "$scratch"
"$binary" DOOR.SYS
