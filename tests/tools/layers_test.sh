#!/usr/bin/env bash
# Every dependency points down: the program includes only its own headers and
# the services', the services only theirs and the machine's interface with
# the shared DOS-name unit, the machine nothing from above.
set -u
top=${TAMRIX_SOURCE_DIR:?}
failed=0

# Files of the folder (without subfolders, when $3 is "top") whose quoted
# includes match none of the allowed patterns.
check() {
  local folder=$1 allowed=$2 depth=$3 file include
  local find_depth=()
  [ "$depth" = top ] && find_depth=(-maxdepth 1)
  while IFS= read -r file; do
    while IFS= read -r include; do
      if ! grep -qxE "$allowed" <<<"$include"; then
        echo "FAIL ${file#"$top"/} includes \"$include\""
        failed=1
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
  done < <(find "$top/$folder" "${find_depth[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
}

check app '(app|runtime)/.*' top
check runtime 'runtime/.*|platform/machine\.h|platform/dos_name\.h' top
check platform 'platform/.*' all
exit $failed
