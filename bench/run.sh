#!/usr/bin/env bash
# The whole-process benchmark: Tamrix against cat, sed and mawk on the same
# generated databases, run in turn round after round (medians of wall time,
# peak resident memory); the example node against three process starts; then
# instructions per database byte from callgrind. Prints a table with the
# ratios of the goals.
#
#   bench/run.sh BUILD SCRATCH      (ROUNDS=11 by default)
#
# Needs: cat, sed, mawk, dd and sync (coreutils); valgrind for the last
# figure. BUILD is a build with -DTAMRIX_BENCH=ON.
set -eu
build=${1:?build directory}
work=${2:?scratch directory}
rounds=${ROUNDS:-11}
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
tamrix=$build/tamrix
tools=$build/bench

missing=""
for tool in cat sed mawk dd sync awk; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
for program in "$tamrix" "$tools/make_database" "$tools/alternate" "$tools/measure"; do
  [ -x "$program" ] || missing="$missing $program"
done
if [ -n "$missing" ]; then
  echo "bench: missing:$missing (Debian: apt-get install mawk coreutils; build with -DTAMRIX_BENCH=ON)" >&2
  exit 1
fi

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

# A database is made again when the generator is newer than it.
database() {
  local lines=$1 db=$work/db$1
  if [ ! -f "$db" ] || [ "$tools/make_database" -nt "$db" ]; then
    "$tools/make_database" "$lines" "$db"
  fi
  echo "$db"
}

# Each Tamrix run starts from the database on disk, as the last run left it.
database_commands() {
  local lines=$1 node=$work/node$1 db
  db=$(database "$lines")
  mkdir -p "$node"
  drop_file >"$node/DOOR.SYS"
  echo "tamrix|$node||cp $db tamrix.dat && sync tamrix.dat|1|$tamrix|DOOR.SYS"
  echo "cat|$work|$work/out.cat||1|cat|$db"
  echo "sed|$work|$work/out.sed||1|sed|s#.*$key.*#$record#I|$db"
  echo "mawk|$work|$work/out.mawk||1|mawk|-v|key=$key|-v|rec=$record|{ if (index(tolower(\$0), key)) print rec; else print }|$db"
  echo "committed|$work|||1|dd|if=$db|of=$work/out.dd|bs=64k|conv=fsync|status=none"
}

example_commands() {
  local node=$work/example
  mkdir -p "$node"
  cp "$top/examples/node/DOOR.SYS" "$node/"
  echo "tamrix|$node||cp $top/examples/node/tamrix.dat tamrix.dat|1|$tamrix|DOOR.SYS"
  echo "starts|$work||true|3|true"
}

# Prints "name seconds peak_kib" lines into the file.
alternate() {
  local out=$1
  shift
  mapfile -t commands < <("$@")
  "$tools/alternate" "$tools/measure" "$rounds" "${commands[@]}" >"$out"
}

# Instructions of the Tamrix process alone (not its command interpreter
# runs) on the 10,000-line database.
instructions() {
  local node=$work/node10000
  command -v valgrind >/dev/null || return 1
  cp "$work/db10000" "$node/tamrix.dat"
  (cd "$node" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$tamrix" DOOR.SYS </dev/null >/dev/null 2>"$work/callgrind.log") || return 1
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log"
}

alternate "$work/example.txt" example_commands
alternate "$work/lines10000.txt" database_commands 10000
alternate "$work/lines1000000.txt" database_commands 1000000
ir=$(instructions || true)

echo "Tamrix benchmark, $(date -u +%Y-%m-%d), $(nproc) cores," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "$rounds rounds alternating, medians"
awk -v ir="$ir" -v small="$(stat -c %s "$work/db10000")" \
  -v large="$(stat -c %s "$work/db1000000")" '
  function ms(s) { return sprintf("%9.1f ms", s * 1000) }
  function mib(k) { return sprintf("%7.1f MiB", k / 1024) }
  function verdict(ok) { return ok ? "met" : "not met" }
  FNR == 1 { part++ }
  { time[part, $1] = $2; peak[part, $1] = $3; names[part] = names[part] " " $1 }
  END {
    title[1] = "Example node (examples/node)"
    title[2] = sprintf("10,000 lines (%.1f MB)", small / 1e6)
    title[3] = sprintf("1,000,000 lines (%.0f MB)", large / 1e6)
    for (p = 1; p <= 3; p++) {
      printf "\n%-34s%12s%12s\n", title[p], "time", "peak"
      n = split(names[p], list, " ")
      for (i = 1; i <= n; i++) {
        label = list[i]
        if (label == "starts") label = "3 x true (three process starts)"
        if (label == "committed") label = "copy, committed (dd conv=fsync)"
        printf "  %-32s%12s%12s\n", label, ms(time[p, list[i]]), mib(peak[p, list[i]])
      }
    }
    printf "\n%-44s%10s  %-18s%s\n", "Goals", "measured", "goal", ""
    r = time[3, "tamrix"] / time[3, "cat"]
    printf "  %-42s%10.2f  %-18s%s\n", "1,000,000 lines: tamrix / cat", r, "at most 2", verdict(r <= 2)
    r = time[3, "sed"] / time[3, "tamrix"]
    printf "  %-42s%10.2f  %-18s%s\n", "1,000,000 lines: sed / tamrix", r, "at least 3", verdict(r >= 3)
    r = time[3, "mawk"] / time[3, "tamrix"]
    printf "  %-42s%10.2f  %-18s%s\n", "1,000,000 lines: mawk / tamrix", r, "at least 3", verdict(r >= 3)
    r = time[1, "tamrix"] / time[1, "starts"]
    printf "  %-42s%10.2f  %-18s%s\n", "example node: tamrix / 3 process starts", r, "at most 2", verdict(r <= 2)
    r = peak[3, "tamrix"] / peak[2, "tamrix"]
    printf "  %-42s%10.2f  %-18s%s\n", "peak: 1,000,000 / 10,000 lines", r, "1 within 10 %", verdict(r <= 1.1 && r >= 1 / 1.1)
    printf "  %-42s%10s  %-18s%s\n", "peak at 1,000,000 lines", mib(peak[3, "tamrix"]), "under 8 MiB", verdict(peak[3, "tamrix"] < 8192)
    r = time[3, "tamrix"] / time[3, "committed"]
    printf "  %-42s%10.2f  %s\n", "1,000,000 lines: tamrix / committed copy", r, "(no goal)"
    if (ir != "") {
      printf "\nInstructions per database byte (callgrind, 10,000 lines): %.1f\n", ir / small
    } else {
      printf "\nInstructions per database byte: valgrind is missing (apt-get install valgrind)\n"
    }
  }' "$work/example.txt" "$work/lines10000.txt" "$work/lines1000000.txt"
