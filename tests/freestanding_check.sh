#!/usr/bin/env bash
# Compiles every source of app/ and runtime/, and what both machines share
# (platform/rules), for the 16-bit DOS target, to object code, so that a use
# of the heap or of library code fails here.
set -eu
top=${1:?source directory}
compiler=${CLANGXX:-clang++}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
# One compiler a core at once; a source that fails is named.
sources=()
for source in "$top"/app/*.cpp "$top"/runtime/*.cpp "$top"/platform/rules/*.cpp; do
  [ -e "$source" ] && sources+=("$source")
done
compile() {
  "$compiler" -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti \
    -nostdlib -fno-pic -fno-pie -fno-stack-protector -fno-threadsafe-statics -Os \
    -Wall -Wextra -Wpedantic -Werror -I "$top" -c "$1" -o "$out/$(basename "$1").o" ||
    { echo "not freestanding: $1"; return 1; }
}
export -f compile
export compiler top out
[ ${#sources[@]} -eq 0 ] ||
  printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c 'compile "$1"' compile ||
  status=1
# No object may need anything from a library: every symbol it uses must be
# defined by our own code (the DOS build provides memcpy, memset, memmove and strlen itself).
if [ $status -eq 0 ] && ls "$out"/*.o >/dev/null 2>&1; then
  defined=$(nm --defined-only "$out"/*.o | awk 'NF==3 {print $3}' | sort -u)
  undefined=$(nm --undefined-only "$out"/*.o | awk '{print $NF}' | grep -v ':$' | sort -u)
  for symbol in $undefined; do
    case "$symbol" in memcpy|memset|memmove|strlen) continue ;; esac
    if ! grep -qx -- "$symbol" <<<"$defined"; then
      case "$symbol" in _ZN8platform*) continue ;; esac
      echo "library code needed: $(c++filt "$symbol")"
      status=1
    fi
  done
fi
exit $status
