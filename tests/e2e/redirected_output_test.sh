#!/usr/bin/env bash
# The built program with standard output redirected to a file: the file holds
# the banner's lines, each ended by CR LF, and nothing else. The drop file's
# caller name (line 10) is empty, so the run ends after the banner.
# A pipe or socket, which may end at a caller's terminal, gets the same lines
# as text: a caller's name and comment full of escape sequences (OSC 52, CSI,
# 8-bit C1) arrive there, in CP437 and in UTF-8, with no control code but CR
# and LF, every other byte by its glyph; a file keeps DOS's bytes. The lines
# on standard error follow the same rule.
set -u
binary=${TAMRIX_BINARY:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL $*"
  failed=1
}

# A drop file of 50 lines whose line 10 is empty.
for line in $(seq 1 50); do
  if [ "$line" -eq 10 ]; then printf '\r\n'; else printf 'line %d\r\n' "$line"; fi
done >"$work/DOOR.SYS"

expected=$work/expected
printf '%s\r\n' "" "Tamrix v1.1" "" \
  "Caller database update for BBS sysops" \
  "See the manual page tamrix(1) for details" "" \
  "Tamrix project: see README.md for support" "" "" >"$expected"

check_run() {
  local name=$1
  shift
  (cd "$work" && exec setsid -w "$binary" "$@" </dev/null >"$work/stdout" 2>"$work/stderr")
  local code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  [ -s "$work/stderr" ] && fail "$name: wrote to standard error: $(head -c 300 "$work/stderr")"
  if ! cmp -s "$expected" "$work/stdout"; then
    fail "$name: standard output differs (expected, then actual):"
    od -A d -t x1 -c "$expected"
    od -A d -t x1 -c "$work/stdout" | head -60
  fi
  [ -e "$work/tamrix.dat" ] && fail "$name: tamrix.dat written"
  [ -e "$work/tamrix.tmp" ] && fail "$name: tamrix.tmp written"
}

check_run "drop file named" door.sys
check_run "drop file named with leading blanks" "  door.sys"
mv "$work/DOOR.SYS" "$work/Door.sys"
check_run "default drop file"

# --- Pipes and sockets ------------------------------------------------------------

source_dir=${TAMRIX_SOURCE_DIR:?}
door=${TAMRIX_DOOR:?}
hostile=$work/hostile
mkdir "$hostile"
name=$'Ed\e]52;c;aGk=\a\e[2J\x9b1m\x85'
comment=$'Hi\e[2J\e]0;title\a\x9b2J\x90x\x9c\x7f\x01\tend'
awk -v name="$name" -v comment="$comment" 'BEGIN { ORS = "" }
  { sub(/\r$/, ""); if (NR == 10) $0 = name; if (NR == 50) $0 = comment; print $0 "\r\n" }' \
  "$source_dir/examples/node/DOOR.SYS" >"$hostile/DOOR.SYS"
printf '%s\r\n' "$name" >"$hostile/tamrix.dat.seed"

# Runs the command with standard output and error to a file, a pipe or a
# socket ($1); with streams=errors, standard output goes to /dev/null. What
# arrived is in $work/arrived, the exit code in $code.
streams=both
arrive() {
  local how=$1
  shift
  case $how/$streams in
    file/both) "$@" </dev/null >"$work/arrived" 2>&1 ;;
    file/errors) "$@" </dev/null 2>"$work/arrived" >/dev/null ;;
    pipe/both) "$@" </dev/null 2>&1 | cat >"$work/arrived" ;;
    pipe/errors) "$@" </dev/null 2>&1 >/dev/null | cat >"$work/arrived" ;;
    socket/*)
      STREAMS=$streams perl -MSocket -e '
        socketpair(my $ours, my $theirs, AF_UNIX, SOCK_STREAM, 0) or die "socketpair: $!";
        my $pid = fork // die "fork: $!";
        if ($pid == 0) {
          close $ours;
          open STDIN, "<", "/dev/null" or die;
          open STDERR, ">&", $theirs or die;
          if ($ENV{STREAMS} eq "errors") { open STDOUT, ">", "/dev/null" or die }
          else { open STDOUT, ">&", $theirs or die }
          close $theirs;
          exec { $ARGV[0] } @ARGV or die "exec: $!";
        }
        close $theirs;
        binmode STDOUT;
        print while <$ours>;
        waitpid $pid, 0;
        exit($? >> 8);' "$@" >"$work/arrived" ;;
  esac
  code=${PIPESTATUS[0]}
}

# The text decoded in its charset holds a control code other than CR and LF
# (C1 too in UTF-8); the first is shown.
control_left() {
  CHARSET=$1 perl -0777 -ne '
    my $utf8 = $ENV{CHARSET} eq "utf-8";
    if ($utf8 && !utf8::decode($_)) { print "not UTF-8\n"; exit }
    my $controls = $utf8 ? qr/[\x00-\x09\x0B\x0C\x0E-\x1F\x7F-\x9F]/ : qr/[\x00-\x09\x0B\x0C\x0E-\x1F\x7F]/;
    printf "U+%04X at %d\n", ord($&), $-[0] if /$controls/;' <"$2"
}

# DOS's bytes as a pipe takes them, by an independent model: CP437, CR and LF
# kept, the other control codes '?'; UTF-8, each byte's glyph (iconv's CP437
# for all but the control codes, whose glyphs are listed here).
as_text() {
  if [ "$1" = cp437 ]; then
    perl -0777 -pe 's/[\x00-\x09\x0B\x0C\x0E-\x1F\x7F]/?/g' "$2"
  else
    iconv -f CP437 -t UTF-8 "$2" | perl -0777 -CSD -pe '
      my @glyphs = map { chr hex } qw(0020 263A 263B 2665 2666 2663 2660 2022 25D8 25CB 25D9
        2642 2640 266A 266B 263C 25BA 25C4 2195 203C 00B6 00A7 25AC 21A8 2191 2193 2192 2190
        221F 2194 25B2 25BC);
      s/([\x00-\x09\x0B\x0C\x0E-\x1F])/$glyphs[ord $1]/g;
      s/\x7F/\x{2302}/g;'
  fi
}

run_hostile=(setsid -w env -C "$hostile" TAMRIX_CHARSET= "$binary" DOOR.SYS)

for charset in cp437 utf-8; do
  run_hostile[5]=TAMRIX_CHARSET=$charset
  cp "$hostile/tamrix.dat.seed" "$hostile/tamrix.dat"
  arrive file "${run_hostile[@]}"
  cp "$work/arrived" "$work/dos_bytes"
  [ "$code" -eq 0 ] || fail "$charset, to a file: exit code $code: $(head -c 300 "$work/dos_bytes")"
  grep -qaF $'\e]52;c;aGk=\a' "$work/dos_bytes" ||
    fail "$charset, to a file: the name's bytes are not DOS's: $(od -c "$work/dos_bytes" | tail -n 12)"
  for how in pipe socket; do
    cp "$hostile/tamrix.dat.seed" "$hostile/tamrix.dat"
    arrive "$how" "${run_hostile[@]}"
    [ "$code" -eq 0 ] || fail "$charset, to a $how: exit code $code"
    left=$(control_left "$charset" "$work/arrived")
    [ -z "$left" ] && grep -qa '^Ed' "$work/arrived" ||
      fail "$charset, to a $how: $left: $(od -c "$work/arrived" | tail -n 12)"
    cmp -s <(as_text "$charset" "$work/dos_bytes") "$work/arrived" ||
      fail "$charset, to a $how: not the file's bytes as text: $(od -c "$work/arrived" | tail -n 12)"
  done
done

# The lines on standard error name host files: a node directory whose name
# holds OSC 52 and a database there that is a link.
bad_node=$work/$'node\e]52;c;aGk=\a\e[2J\xc2\x9b'
mkdir "$bad_node"
cp "$source_dir/examples/node/DOOR.SYS" "$bad_node/"
ln -s "$work/elsewhere" "$bad_node/tamrix.dat"
streams=errors
for charset in cp437 utf-8; do
  for run in tamrix tamrix-door; do
    if [ $run = tamrix ]; then
      command=(setsid -w env -C "$bad_node" TAMRIX_CHARSET=$charset "$binary" DOOR.SYS)
    else
      command=(setsid -w env TAMRIX_CHARSET=$charset "$door" "$bad_node/missing")
    fi
    arrive file "${command[@]}"
    grep -qaF $'\e]52;c;aGk=\a' "$work/arrived" ||
      fail "$charset, $run, to a file: the name is not as it is: $(cat -v "$work/arrived")"
    for how in pipe socket; do
      arrive "$how" "${command[@]}"
      [ "$code" -eq 1 ] || fail "$charset, $run, to a $how: exit code $code"
      left=$(control_left "$charset" "$work/arrived")
      [ -z "$left" ] && [ "$(wc -l <"$work/arrived")" -eq 1 ] &&
        grep -qaF 'node?]52;c;aGk=??[2J' "$work/arrived" ||
        fail "$charset, $run, to a $how: $left: $(cat -v "$work/arrived")"
    done
  done
done

exit $failed
