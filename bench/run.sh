#!/usr/bin/env bash
# The whole-process benchmark. Tamrix (a whole run, both commands included)
# against a durable replace written in plain C (bench/durable_replace: page-
# aligned 64 KB blocks, fsync, rename, fsync of the directory), sed and mawk
# (plain, and followed by sync), cat, and the floor of a durable copy, on
# generated databases of 10,000 and 1,000,000 lines; the example node against
# three process starts. Every command runs in turn, round after round, with a
# sync before each start; the table gives medians of wall time and each
# program's peak memory. Then Tamrix's peak on 10,000,000 lines (one run),
# instructions per database byte from callgrind on 100,000 lines (Tamrix's
# process alone, and the C replace's), each goal met or by how much not, and a
# short run of the microbenchmarks.
#
# Before any timing, Tamrix's database and the C replace's must be the same
# byte for byte, on both databases and on a small one of awkward lines;
# otherwise the benchmark stops.
#
#   bench/run.sh RELEASE BENCH SCRATCH      (ROUNDS=7 by default; MICRO=0 skips
#                                            the microbenchmarks; HUGE=0 the
#                                            10,000,000 lines: 1.2 GB, and as
#                                            much again in scratch while it runs)
#
# RELEASE is the release build (tamrix and its command interpreter), BENCH a
# build with -DTAMRIX_BENCH=ON (the tools in BENCH/bench), SCRATCH a directory
# on the file system under test. Needs cat, sed, mawk, sync (coreutils); valgrind
# for the instruction count.
set -eu
release=${1:?release build directory}
bench=${2:?bench build directory}
work=${3:?scratch directory}
rounds=${ROUNDS:-7}
micro=${MICRO:-1}
huge=${HUGE:-1}
top=$(cd "$(dirname "$0")/.." && pwd)
release=$(cd "$release" && pwd)
tools=$(cd "$bench/bench" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
tamrix=$release/tamrix
interpreter=$release/command
replace=$tools/durable_replace

missing=""
for tool in cat sed mawk sync awk cmp sh setsid; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
for program in "$tamrix" "$interpreter" "$replace" "$tools/make_database" "$tools/alternate" \
  "$tools/measure"; do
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

# A line laid out as Tamrix writes records.
record_of() {
  printf '%-20s%-14s%-14s%-10s%-10s%-11s%s' "$1" "$2" "$3" "$4" "$5" "" "$6"
}

# The record Tamrix writes for the caller, for the others to write too.
record=$(record_of "$caller" 212-555-0142 212-555-0199 12/21/26 04/11/61 "Benchmark caller")
sed_script="s#.*$key.*#$record\\r#I"
mawk_program='{ if (index(tolower($0), key)) print rec "\r"; else print }'

# A database is made again when the generator is newer than it.
database() {
  local lines=$1 db=$work/db$1
  if [ ! -f "$db" ] || [ "$tools/make_database" -nt "$db" ]; then
    "$tools/make_database" "$lines" "$db"
  fi
  echo "$db"
}

# Lines that a simple replace gets wrong: the caller's record in other
# capitals, a longer name, the name typed by hand (and a longer name after
# it), LF and LF CR line ends, NUL
# bytes, CRs without LF and after LFs, a line of 600 bytes, a last line
# without its line end, padding behind a Ctrl-Z.
awkward_database() {
  local other
  other=$(record_of "James Moore" 206-555-0101 206-555-0102 10/01/94 01/01/60 "Met Harold Finch")
  record_of "hAROLD fINCH" 206-555-0147 206-555-0140 09/30/94 04/17/61 "Old comment"
  printf '\r\n'
  record_of "Harold Finchley" 206-555-0121 206-555-0150 11/01/94 12/02/70 ""
  printf '\r\n%s\r\n' "$other"
  printf 'called HAROLD finch about his ratio\r\n'
  printf '  HAROLD FINCH, seeded by hand\nHarold Finch Jr\nHarold Finch-Reese\n\r'
  printf 'harold finch\nsecond half of the line\r\n'
  printf 'har\0old fin\0ch, the NUL bytes are dropped\r\n'
  printf 'one\rtwo\r\r\nthree\n\rfour\r\n\0\r\n'
  printf '%-400s%s%200s\r\n' "a long line" "Harold Finch" "end"
  printf '%-18sx %s\r\n' "Harold Finch" "$(record_of "" 206-555-0101 206-555-0102 10/01/94 \
    01/01/60 "column 19 is not blank" | cut -c 21-)"
  printf 'harold finch at the end\032\r\n\032'
}

# Tamrix and the C replace, each once on its own copy of the database: the two
# new databases must be the same. Sed's and mawk's are compared too, for the
# table, unless a third argument of 0 says not to.
check_same() {
  local name=$1 db=$2 others=${3:-1} check=$work/check
  rm -rf "$check"
  mkdir -p "$check/tamrix" "$check/c"
  drop_file >"$check/tamrix/DOOR.SYS"
  cp "$db" "$check/tamrix/tamrix.dat"
  cp "$db" "$check/c/tamrix.dat"
  (cd "$check/tamrix" && setsid -w "$tamrix" DOOR.SYS </dev/null >/dev/null 2>"$check/tamrix.err") || {
    echo "bench: FAILED: Tamrix failed on $name: $(cat "$check/tamrix.err")" >&2
    exit 1
  }
  "$replace" "$check/c/tamrix.dat" "$record" "$caller"
  if ! cmp "$check/tamrix/tamrix.dat" "$check/c/tamrix.dat" >"$check/cmp.txt" 2>&1; then
    echo "bench: FAILED: Tamrix and the C replace wrote different databases on $name:" \
      "$(cat "$check/cmp.txt")" >&2
    echo "bench: both are kept in $check" >&2
    exit 1
  fi
  if [ "$others" = 0 ]; then
    rm -rf "$check"
    return
  fi
  sed "$sed_script" "$db" >"$check/sed.dat"
  mawk -v "key=$key" -v "rec=$record" "$mawk_program" "$db" >"$check/mawk.dat"
  local same=""
  cmp -s "$check/sed.dat" "$check/tamrix/tamrix.dat" && same="$same sed"
  cmp -s "$check/mawk.dat" "$check/tamrix/tamrix.dat" && same="$same mawk"
  echo "$name:${same:- none}" >>"$work/same.txt"
  rm -rf "$check"
}

# Each Tamrix run, C replace and copy starts from the database on disk.
database_commands() {
  local lines=$1 db node=$work/node$1 c=$work/c$1 floor=$work/floor$1
  db=$(database "$lines")
  mkdir -p "$node" "$c" "$floor"
  drop_file >"$node/DOOR.SYS"
  rm -f "$c/tamrix.dat.new" "$floor/tamrix.dat.new"
  echo "tamrix|$node||cp $db tamrix.dat|1|$tamrix|DOOR.SYS"
  echo "replace|$c||cp $db tamrix.dat|1|$replace|tamrix.dat|$record|$caller"
  echo "sed|$work|$work/out.sed||1|sed|$sed_script|$db"
  echo "sed_sync|$work|||1|sh|-c|sed \"\$1\" \"\$2\" >out.sed_sync && sync|sh|$sed_script|$db"
  echo "mawk|$work|$work/out.mawk||1|mawk|-v|key=$key|-v|rec=$record|$mawk_program|$db"
  echo "mawk_sync|$work|||1|sh|-c|mawk -v \"key=\$1\" -v \"rec=\$2\" \"\$3\" \"\$4\" >out.mawk_sync && sync|sh|$key|$record|$mawk_program|$db"
  echo "cat|$work|$work/out.cat||1|cat|$db"
  echo "floor|$floor||cp $db tamrix.dat|1|$replace|--copy|tamrix.dat"
}

# Tamrix alone, for its peak on the largest database.
huge_commands() {
  local lines=$1 db node=$work/node$1
  db=$(database "$lines")
  mkdir -p "$node"
  drop_file >"$node/DOOR.SYS"
  echo "tamrix|$node||cp $db tamrix.dat|1|$tamrix|DOOR.SYS"
}

example_commands() {
  local node=$work/example
  mkdir -p "$node"
  cp "$top/examples/node/DOOR.SYS" "$node/"
  echo "tamrix|$node||cp $top/examples/node/tamrix.dat tamrix.dat|1|$tamrix|DOOR.SYS"
  echo "true|$work|||3|true"
  echo "command|$work|||3|$interpreter"
}

# Prints "name seconds peak_kib" lines into the file, from that many rounds.
alternate() {
  local out=$1 count=$2
  shift 2
  mapfile -t commands < <("$@")
  "$tools/alternate" "$tools/measure" "$count" "${commands[@]}" >"$out"
}

# Instructions of the process alone (not its command interpreter runs) on the
# 100,000-line database.
instructions() {
  local node=$work/callgrind/tamrix c=$work/callgrind/c db
  command -v valgrind >/dev/null || return 1
  db=$(database 100000)
  mkdir -p "$node" "$c"
  drop_file >"$node/DOOR.SYS"
  cp "$db" "$node/tamrix.dat"
  cp "$db" "$c/tamrix.dat"
  (cd "$node" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.tamrix" \
    "$tamrix" DOOR.SYS </dev/null >/dev/null 2>"$work/callgrind.tamrix.log") || return 1
  (cd "$c" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.replace" \
    "$replace" tamrix.dat "$record" "$caller" 2>"$work/callgrind.replace.log") || return 1
  echo "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.tamrix.log")" \
    "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.replace.log")"
}

rm -f "$work/same.txt"
awkward_database >"$work/awkward.dat"
check_same "the awkward lines" "$work/awkward.dat"
check_same "10,000 lines" "$(database 10000)"
check_same "1,000,000 lines" "$(database 1000000)"
[ "$huge" = 0 ] || check_same "10,000,000 lines" "$(database 10000000)" 0

# Runs of a few milliseconds vary the most, and cost little: five times the rounds.
alternate "$work/example.txt" $((rounds * 5)) example_commands
alternate "$work/lines10000.txt" "$rounds" database_commands 10000
alternate "$work/lines1000000.txt" "$rounds" database_commands 1000000
if [ "$huge" = 0 ]; then
  : >"$work/lines10000000.txt"
else
  alternate "$work/lines10000000.txt" 1 huge_commands 10000000
  # The copy goes; the database stays for the next run.
  rm -f "$work/node10000000/tamrix.dat"
fi
ir=$(instructions || true)

file_system=$(df --output=fstype "$work" | tail -n 1)
echo "Tamrix benchmark, $(date -u +%Y-%m-%d), $(nproc) cores," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
  "scratch on $file_system ($work)"
echo "$rounds rounds alternating ($((rounds * 5)) on the example node), a sync before each start;" \
  "medians of wall time, peak resident memory;" \
  "load average at the end $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "Tamrix's and the C replace's databases are the same byte for byte (checked before timing)."
echo "Sed and mawk wrote the same database as Tamrix on: $(tr '\n' ';' <"$work/same.txt" | sed 's/;$//; s/;/; /g')"
awk -v ir="$ir" -v small="$(stat -c %s "$work/db10000")" \
  -v large="$(stat -c %s "$work/db1000000")" -v counted="$(stat -c %s "$work/db100000" 2>/dev/null || echo 0)" '
  function ms(s) { return s < 0.1 ? sprintf("%8.2f ms", s * 1000) : sprintf("%8.1f ms", s * 1000) }
  function mib(k) { return sprintf("%6.1f MiB", k / 1024) }
  # A goal of at most (or above) a limit: met, or by how much it is not.
  function at_most(what, measured, limit, shown, wanted) {
    printf "  %-50s%12s  %-16s%s\n", what, shown, wanted,
      (measured <= limit ? "met" : sprintf("NOT MET, %.0f %% over", (measured / limit - 1) * 100))
  }
  function above(what, measured, limit, shown, wanted) {
    printf "  %-50s%12s  %-16s%s\n", what, shown, wanted,
      (measured > limit ? "met" : sprintf("NOT MET, %.0f %% short", (1 - measured / limit) * 100))
  }
  FNR == 1 { part = FILENAME ~ /example/ ? 1 : FILENAME ~ /lines10000\.txt/ ? 2 : \
    FILENAME ~ /lines1000000\.txt/ ? 3 : 4 }
  { time[part, $1] = $2; peak[part, $1] = $3; if (part == 2) names[++count] = $1 }
  END {
    label["tamrix"] = "tamrix (a whole run, both commands)"
    label["replace"] = "durable replace in C"
    label["sed"] = "sed"
    label["sed_sync"] = "sed, then sync"
    label["mawk"] = "mawk"
    label["mawk_sync"] = "mawk, then sync"
    label["cat"] = "cat"
    label["floor"] = "durable copy (read, write, fsync, rename)"
    printf "\n%-44s%-25s%-25s\n", "", sprintf("10,000 lines (%.1f MB)", small / 1e6),
      sprintf("1,000,000 lines (%.0f MB)", large / 1e6)
    for (i = 1; i <= count; i++) {
      n = names[i]
      printf "  %-42s%s %s    %s %s\n", label[n], ms(time[2, n]), mib(peak[2, n]),
        ms(time[3, n]), mib(peak[3, n])
    }
    printf "\n%-44s%s\n", "Example node (examples/node)", "time"
    printf "  %-42s%s %s\n", "tamrix (a whole run, both commands)", ms(time[1, "tamrix"]), mib(peak[1, "tamrix"])
    printf "  %-42s%s\n", "3 starts of /bin/true", ms(time[1, "true"])
    printf "  %-42s%s\n", "3 starts of the shipped command, no-op", ms(time[1, "command"])

    if (peak[4, "tamrix"] != "") {
      printf "\n%-44s%s\n", "10,000,000 lines (one run)", "time"
      printf "  %-42s%s %s\n", "tamrix (a whole run, both commands)", ms(time[4, "tamrix"]), mib(peak[4, "tamrix"])
    }

    printf "\n%-52s%12s  %-16s%s\n", "Goals", "measured", "goal", ""
    r = time[3, "tamrix"] / time[3, "replace"]
    at_most("1,000,000 lines: tamrix / C replace", r, 1.0, sprintf("%.2f", r), "at most 1.0")
    r = time[3, "sed"] / time[3, "tamrix"]
    above("1,000,000 lines: sed / tamrix", r, 1, sprintf("%.2f", r), "above 1")
    r = time[3, "mawk"] / time[3, "tamrix"]
    above("1,000,000 lines: mawk / tamrix", r, 1, sprintf("%.2f", r), "above 1")
    if (ir != "") {
      split(ir, count_of, " ")
      r = count_of[1] / counted
      at_most("instructions a database byte (100,000 lines)", r, 4, sprintf("%.1f", r), "at most 4")
      printf "  %-50s%12.1f\n", "  the C replace, for comparison", count_of[2] / counted
    } else {
      printf "  %-50s%12s\n", "instructions a database byte", "valgrind is missing (apt-get install valgrind)"
    }
    starts = time[1, "true"] < time[1, "command"] ? time[1, "true"] : time[1, "command"]
    r = time[1, "tamrix"] / starts
    at_most("example node: tamrix / 3 starts (the faster kind)", r, 1.5, sprintf("%.2f", r), "at most 1.5")
    last = peak[4, "tamrix"] != "" ? 4 : 3
    span = last == 4 ? "10 M" : "1 M"
    lowest = peak[2, "tamrix"]; highest = peak[2, "tamrix"]
    for (p = 3; p <= last; p++) {
      if (peak[p, "tamrix"] < lowest) lowest = peak[p, "tamrix"]
      if (peak[p, "tamrix"] > highest) highest = peak[p, "tamrix"]
    }
    r = highest / lowest
    at_most("peak: highest / lowest, 10 k to " span " lines", r, 1.1, sprintf("%.2f", r), "flat (10 %)")
    at_most("peak, 10 k to " span " lines", highest / 1024, 2, mib(highest), "under 2 MiB")

    printf "\n%-52s%12s\n", "Other ratios (no goal)", ""
    printf "  %-50s%12.2f\n", "10,000 lines: tamrix / C replace", time[2, "tamrix"] / time[2, "replace"]
    printf "  %-50s%12.2f\n", "1,000,000 lines: tamrix / durable copy", time[3, "tamrix"] / time[3, "floor"]
    printf "  %-50s%12.2f\n", "1,000,000 lines: C replace / durable copy", time[3, "replace"] / time[3, "floor"]
    printf "  %-50s%12.2f\n", "1,000,000 lines: (sed, then sync) / tamrix", time[3, "sed_sync"] / time[3, "tamrix"]
    printf "  %-50s%12.2f\n", "1,000,000 lines: (mawk, then sync) / tamrix", time[3, "mawk_sync"] / time[3, "tamrix"]
  }' "$work/example.txt" "$work/lines10000.txt" "$work/lines1000000.txt" \
  "$work/lines10000000.txt"

# The microbenchmarks, briefly; for steady figures run one alone, for example
#   build/bench/bench/text_file_bench --benchmark_repetitions=5
benchmarks=$(find "$tools" -maxdepth 1 -name '*_bench' -type f -perm -u+x | sort)
if [ "$micro" = 0 ]; then
  echo
  echo "Microbenchmarks (skipped, MICRO=0): $(echo "$benchmarks" | sed 's#.*/##' | tr '\n' ' ')"
elif [ -z "$benchmarks" ]; then
  echo
  echo "Microbenchmarks: none built (apt-get install libbenchmark-dev)"
else
  echo
  echo "Microbenchmarks (short runs; in $tools):"
  for program in $benchmarks; do
    echo "  ${program##*/}"
    "$program" --benchmark_min_time=0.05 --benchmark_color=false 2>/dev/null |
      sed -n '/^-----/,$p' | grep -v '^-----' | grep -v '^Benchmark ' | sed 's/^/    /'
  done
fi
