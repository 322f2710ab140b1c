#!/usr/bin/env bash
# --help and --version, each given alone, are answered on standard output
# without starting the machine: no screen, no file touched, exit 0. Any other
# command line, these words among others, is the DOS program's drop-file path.
set -u
binary=${TAMRIX_BINARY:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL $*"
  failed=1
}

# A node directory whose files must stay as they are.
node=$work/node
mkdir "$node"
cp "${TAMRIX_SOURCE_DIR:?}/examples/node/"* "$node/"
cp -R "$node" "$work/before"

run() {
  (cd "$node" && exec env -u COMSPEC "$binary" "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
}

node_unchanged() {
  diff -r "$work/before" "$node" >/dev/null || fail "$1: the node directory changed"
}

run --help
code=$?
[ "$code" -eq 0 ] || fail "--help: exit code $code"
[ -s "$work/stderr" ] && fail "--help: wrote to standard error: $(head -c 300 "$work/stderr")"
[ "$(head -n 1 "$work/stdout")" = "Usage: tamrix [DROP_FILE]" ] ||
  fail "--help: first line is '$(head -n 1 "$work/stdout")'"
for word in COMSPEC TERM LANG LC_ TAMRIX_CHARSET TAMRIX_LOCK_WAIT TAMRIX_PROMPT_WAIT tamrix.dat \
  tamrix.tmp tamrix.lck Door.sys "man tamrix"; do
  grep -qF -- "$word" "$work/stdout" || fail "--help does not mention $word"
done
grep -q $'\r' "$work/stdout" && fail "--help: a CR in plain text"
node_unchanged --help

run --version
code=$?
[ "$code" -eq 0 ] || fail "--version: exit code $code"
[ -s "$work/stderr" ] && fail "--version: wrote to standard error"
expected=$(printf 'tamrix 1.2\ncommand interpreter: %s' "$(dirname "$binary")/command")
[ "$(cat "$work/stdout")" = "$expected" ] || fail "--version says: $(cat "$work/stdout")"
node_unchanged --version

(cd "$node" && COMSPEC=/bin/false "$binary" --version >"$work/stdout")
grep -qF "command interpreter: /bin/false, named by COMSPEC" "$work/stdout" ||
  fail "--version with COMSPEC says: $(cat "$work/stdout")"

# On a terminal the answer is plain text too: the screen is never drawn.
if command -v script >/dev/null; then
  (cd "$node" && script -qec "$binary --help" /dev/null </dev/null >"$work/pty")
  grep -q $'\e' "$work/pty" && fail "--help on a terminal: an escape sequence: $(od -c "$work/pty" | head)"
  [ "$(tr -d '\r' <"$work/pty")" = "$("$binary" --help)" ] || fail "--help on a terminal differs"
fi

# An answer that cannot be written is a failure, said on standard error.
(cd "$node" && "$binary" --help >/dev/full 2>"$work/stderr")
code=$?
[ "$code" -eq 1 ] || fail "--help to a full device: exit code $code"
grep -qx "tamrix: standard output: No space left on device" "$work/stderr" ||
  fail "--help to a full device: standard error says: $(cat "$work/stderr")"

# Anything else goes to the program as one path, which names no file here
# ("=" is no part of a DOS name).
for arguments in "--help x" "x --help" "--version --help" "--HELP" "-h" "--help="; do
  read -r -a words <<<"$arguments"
  run "${words[@]}"
  code=$?
  [ "$code" -eq 1 ] || fail "'$arguments': exit code $code, not 1 after the error report"
  grep -q "Usage:" "$work/stdout" && fail "'$arguments': answered with the usage"
  grep -qE "^(File not found|Bad file name) in module TAMRIX11 at address " "$work/stdout" ||
    fail "'$arguments': not the program's report: $(tr -d '\r' <"$work/stdout" | tail -n 2)"
  node_unchanged "'$arguments'"
done

# A drop file named so is reached through a directory.
cp "$node/DOOR.SYS" "$node/--help"
run ./--help
code=$?
[ "$code" -eq 0 ] || fail "./--help: exit code $code"
grep -q "Usage:" "$work/stdout" && fail "./--help: answered with the usage"
cmp -s "$node/tamrix.dat" "$work/before/tamrix.dat" && fail "./--help: the database is not updated"

exit $failed
