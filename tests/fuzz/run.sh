#!/usr/bin/env bash
# Runs every fuzz target for the given seconds, all at the same time, each in
# libFuzzer's fork mode on a share of the machine's cores, starting from the
# corpus kept in the repository. New corpus entries, logs and findings stay
# under BUILD/fuzz-out, out of the repository.
#
# Usage: run.sh BUILD [SECONDS [LIBFUZZER_FLAG...]]
# Exit status 1 when a target found something.
set -euo pipefail

build=$(cd "${1:?usage: run.sh BUILD [SECONDS [LIBFUZZER_FLAG...]]}" && pwd)
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$build/fuzz-out
targets=(line_reader file_name string_ops caller_update)

declare -A max_len=([caller_update]=8192)
workers=$(($(nproc) / ${#targets[@]}))
((workers > 0)) || workers=1

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
for target in "${targets[@]}"; do
  program=$build/tests/fuzz/fuzz_$target
  [[ -x $program ]] || {
    echo "run.sh: $program is missing; build with -DTAMRIX_FUZZ=ON" >&2
    exit 2
  }
  mkdir -p "$out/corpus/$target" "$out/findings/$target"
  "$program" -fork="$workers" -max_total_time="$seconds" -timeout=25 \
    -max_len="${max_len[$target]:-4096}" -artifact_prefix="$out/findings/$target/" \
    "$@" "$out/corpus/$target" "$here/corpus/$target" >"$out/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-14s %12s %8s %10s  %s\n' target executions seconds corpus findings
for target in "${targets[@]}"; do
  last=$(grep -E '^#[0-9]+: ' "$out/$target.log" | tail -n 1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  time=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$last")
  corpus=$(find "$out/corpus/$target" -type f | wc -l)
  found=$(find "$out/findings/$target" -type f | wc -l)
  ((found == 0)) || status=1
  printf '%-14s %12s %8s %10s  %s\n' "$target" "${runs:-?}" "${time:-?}" "$corpus" "$found"
done
echo "logs, new corpus entries and findings: $out"
exit "$status"
