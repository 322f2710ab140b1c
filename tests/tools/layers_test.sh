#!/usr/bin/env bash
# Every dependency points down: the program includes only its own headers and
# the services', the services only theirs and the machine's interface with
# the DOS-name rules; each machine only its own, the interface and the room of
# DOS rules that the machines share, never another machine; the rules only
# each other and the interface.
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
check runtime 'runtime/.*|platform/machine\.h|platform/rules/dos_name\.h' top
check platform 'platform/machine\.h' top
check platform/rules 'platform/machine\.h|platform/rules/.*' all
for machine in dos posix memory; do
  check "platform/$machine" "platform/machine\\.h|platform/rules/.*|platform/$machine/.*" all
done

# platform/ holds the interface, the room of rules and the machines, nothing
# loose.
for entry in "$top"/platform/*; do
  case ${entry#"$top"/platform/} in
    machine.h | rules | dos | posix | memory) ;;
    *)
      echo "FAIL ${entry#"$top"/} stands loose in platform/"
      failed=1
      ;;
  esac
done
exit $failed
