#!/usr/bin/env bash
# End-to-end rows: each folder under tests/fixtures/rows/ is one run of the
# built program in a fresh temporary directory.
#
#   in/          the node directory before the run (copied)
#   args         the arguments, one a line (absent: none)
#   env          variables set for the run, NAME=value, one a line (absent: none)
#   expected/    files that must be there afterwards, byte for byte
#   absent       names that must not be there afterwards, one a line
#   stdout       the exact standard output (redirected to a file), with every
#                error address written as ssss:oooo
#   stderr       the exact standard error, the sysop's line (absent: nothing)
#   status       the exit status (absent: 0)
set -u
binary=${TAMRIX_BINARY:?}
rows=${TAMRIX_FIXTURES:?}/rows
failed=0
passed=0

fail() {
  echo "FAIL $case: $*"
  failed=$((failed + 1))
}

addresses() { sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}/at address ssss:oooo/g'; }

run_row() {
  local dir=$1 work ok=1 code status=0
  work=$(mktemp -d)
  [ -d "$dir/in" ] && cp -R "$dir/in/." "$work/"
  local args=()
  local variables=()
  [ -f "$dir/args" ] && mapfile -t args <"$dir/args"
  [ -f "$dir/env" ] && mapfile -t variables <"$dir/env"
  # setsid: no controlling terminal, so the screen is not drawn on the tester's.
  (cd "$work" && exec setsid -w env "${variables[@]}" "$binary" "${args[@]}" \
    </dev/null >"$work/.stdout" 2>"$work/.stderr")
  code=$?
  [ -f "$dir/status" ] && status=$(cat "$dir/status")
  [ "$code" -eq "$status" ] || { fail "exit code $code, not $status"; ok=0; }
  if [ -f "$dir/stderr" ]; then
    # The node directory of the run stands as NODE in the expected lines.
    sed -i "s|$work|NODE|g" "$work/.stderr"
    cmp -s "$work/.stderr" "$dir/stderr" ||
      { fail "standard error: $(head -c 300 "$work/.stderr"), not $(cat "$dir/stderr")"; ok=0; }
  elif [ -s "$work/.stderr" ]; then
    fail "wrote to standard error: $(head -c 300 "$work/.stderr")"; ok=0
  fi
  if [ -f "$dir/stdout" ] && ! cmp -s <(addresses <"$work/.stdout") "$dir/stdout"; then
    fail "standard output differs (expected, then actual):"
    od -c "$dir/stdout" | head -40
    addresses <"$work/.stdout" | od -c | head -40
    ok=0
  fi
  if [ -d "$dir/expected" ]; then
    while IFS= read -r -d '' file; do
      local name=${file#"$dir/expected/"}
      if [ ! -f "$work/$name" ]; then
        fail "$name missing"; ok=0
      elif ! cmp -s "$file" "$work/$name"; then
        fail "$name differs (expected, then actual):"
        od -c "$file" | head -30
        od -c "$work/$name" | head -30
        ok=0
      fi
    done < <(find "$dir/expected" -type f -print0)
  fi
  if [ -f "$dir/absent" ]; then
    while IFS= read -r name; do
      [ -n "$name" ] && [ -e "$work/$name" ] && { fail "$name should not exist"; ok=0; }
    done <"$dir/absent"
  fi
  rm -rf "$work"
  [ $ok -eq 1 ] && passed=$((passed + 1))
}

for dir in "$rows"/*/; do
  case=$(basename "$dir")
  run_row "${dir%/}"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
