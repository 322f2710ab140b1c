#!/usr/bin/env bash
# The manual pages render without a warning (groff -ww) and have the sections
# a sysop looks for.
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
for variable in COMSPEC TERM LANG TAMRIX_CHARSET TAMRIX_LOCK_WAIT TAMRIX_PROMPT_WAIT; do
  grep -q "^\.BR\? $variable\b" "$top/tamrix.1" || fail "tamrix.1 does not name $variable"
done
[ $failed -eq 0 ] && echo "manual pages: all passed"
exit $failed
