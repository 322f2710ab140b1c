#!/usr/bin/env bash
# The documents hold together: the manual pages render without a warning
# (groff -ww) and have the sections a sysop looks for; the README's first
# screen lets a sysop install, seed and check; every link between the documents
# reaches a file; every BBS recipe is reachable from the README; the ENiGMA½
# menu entries are HJSON that ENiGMA½ reads.
set -u
top=${TAMRIX_SOURCE_DIR:?}
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
command -v groff >/dev/null || { echo "FAIL groff is missing (make test installs groff-base)"; exit 1; }
for page in tamrix.1 tamrix-door.1; do
  warnings=$(groff -ww -man -Tutf8 "$top/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" DIAGNOSTICS EXAMPLES \
  "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$top/tamrix.1" || fail "tamrix.1 has no $section"
done
for variable in COMSPEC TERM LANG TAMRIX_CHARSET TAMRIX_LOCK_WAIT TAMRIX_PROMPT_WAIT TAMRIX_NEW_CALLERS \
  TAMRIX_KEEP TAMRIX_LOG; do
  grep -q "^\.BR\? $variable\b" "$top/tamrix.1" || fail "tamrix.1 does not name $variable"
done
# The first screen: the two commands open the README, and install, seed and
# check follow without scrolling.
screen=$(head -n 45 "$top/README.md")
opening=$(sed -n '/^```$/{n;p;n;p;q}' "$top/README.md" | cut -d' ' -f1-2 | tr '\n' ' ')
[ "$opening" = "make demo make test " ] || fail "README.md does not open with make demo and make test: $opening"
for wanted in "dpkg -i" "cmake --install" "echo 'Dana Kirk' >> tamrix.dat" "iconv -f UTF-8 -t CP437" \
  "tamrix --check"; do
  grep -qF -- "$wanted" <<<"$screen" || fail "README.md: '$wanted' is not on its first screen"
done

# Every relative Markdown link resolves from the file that holds it.
while IFS= read -r doc; do
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    [ -e "$dir/$target" ] || fail "${doc#"$top"/}: link to $target reaches no file"
  done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*:')
done < <(find "$top/README.md" "$top/docs" -name '*.md')

# Every recipe is linked from the README's table and from the recipes' index.
for recipe in "$top"/docs/bbs/*.md; do
  name=${recipe##*/}
  [ "$name" = README.md ] && continue
  grep -qF "(docs/bbs/$name)" "$top/README.md" || fail "README.md does not link docs/bbs/$name"
  grep -qF "($name)" "$top/docs/bbs/README.md" || fail "docs/bbs/README.md does not link $name"
done

# In HJSON an unquoted value runs to the end of its line: an action that shares
# its line with another key takes that key into its value.
awk '/^```hjson/ { inside = 1; next } /^```/ { inside = 0 }
     inside && /action:/ && /(value|desc|module|config):/ { print FILENAME ": " $0 }' \
  "$top"/docs/bbs/*.md | while IFS= read -r line; do
  echo "FAIL an HJSON action shares its line: ${line#"$top"/}"
  exit 1
done || failed=1

# The documents do not describe the machine they were written on.
if grep -rniE '[0-9]+ cores|nproc|GiB of memory|"cpp" machine|virtual machine' "$top/README.md" "$top/docs"; then
  fail "a document names the build machine"
fi

[ $failed -eq 0 ] && echo "documents: all passed"
exit $failed
