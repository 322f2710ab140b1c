#!/usr/bin/env bash
# The whole-process benchmark: Tamrix against cat, sed and mawk on the same
# generated databases, run in turn round after round; then instructions per
# database byte from callgrind. Prints a table of medians and ratios.
set -eu
build=${1:?build directory}
work=${2:?scratch directory}
rounds=${ROUNDS:-11}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
tamrix=$build/tamrix
caller="Harold Finch"
key=$(tr 'A-Z' 'a-z' <<<"$caller")

# The caller's drop file: 52 lines, CR LF.
drop_file() {
  local line
  for line in $(seq 1 52); do
    case $line in
      10) printf '%s\r\n' "$caller" ;;
      12) printf '212-555-0142\r\n' ;;
      13) printf '212-555-0199\r\n' ;;
      17) printf '12/21/26\r\n' ;;
      32) printf '04/11/61\r\n' ;;
      50) printf 'Benchmark caller\r\n' ;;
      *) printf '%s\r\n' "$line" ;;
    esac
  done
}

# The record Tamrix writes for the caller, for sed and mawk to write too.
record=$(printf '%-20s%-14s%-14s%-10s%-10s%-11s%s' "$caller" 212-555-0142 212-555-0199 \
  12/21/26 04/11/61 "" "Benchmark caller")

make_node() {
  local lines=$1 node=$work/node$1
  mkdir -p "$node"
  [ -f "$work/db$lines" ] || "$build/bench/make_database" "$lines" "$work/db$lines"
  drop_file >"$node/DOOR.SYS"
  cp "$work/db$lines" "$node/tamrix.dat"
}

specs() {
  local lines=$1 node=$work/node$1 db=$work/db$1
  echo "tamrix|$node||cp $db tamrix.dat|1|$tamrix|DOOR.SYS"
  echo "cat|$work|$work/out.cat||1|cat|$db"
  echo "sed|$work|$work/out.sed||1|sed|s#.*$key.*#$record#I|$db"
  echo "mawk|$work|$work/out.mawk||1|mawk|-v|key=$key|-v|rec=$record|{ if (index(tolower(\$0), key)) print rec; else print }|$db"
}

measure() {
  local lines=$1
  make_node "$lines"
  mapfile -t commands < <(specs "$lines")
  "$build/bench/alternate" "$rounds" "${commands[@]}"
}

echo "Tamrix benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $rounds rounds, medians"
for lines in 10000 1000000; do
  measure "$lines" >"$work/result$lines"
  echo
  echo "== $lines lines ($(stat -c %s "$work/db$lines") bytes)"
  cat "$work/result$lines"
done
