#!/usr/bin/env bash
# Builds a 16-bit DOS .COM program in the tiny model with clang and lld: the
# program's sources and platform/dos, linked for offset 100h by tamrix.ld,
# then cut out of the ELF file as the raw image.
#
#   platform/dos/build.sh OUTPUT.COM [SOURCE...]
#
# Without sources it builds Tamrix: app/ and runtime/. What both machines
# share (platform/rules) and platform/dos always go in. Beside OUTPUT.COM it
# leaves OUTPUT.elf (with debug information, for reading error addresses:
# addr2line -e OUTPUT.elf 0xOFFSET) and OUTPUT.map. Nothing is rebuilt while
# the output is up to date with the sources, the headers, this script and the
# compiler; builds of one output at the same time wait for each other.
#
# Needs clang++ with the 32-bit C++ headers (g++-12-multilib), ld.lld, and
# objcopy (binutils) or llvm-objcopy. CLANGXX, LD_LLD and OBJCOPY override.
set -eu
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
output=${1:?usage: build.sh OUTPUT.COM [SOURCE...]}
shift
[ $# -gt 0 ] || set -- "$top"/app/*.cpp "$top"/runtime/*.cpp
sources=("$@" "$top"/platform/rules/*.cpp "$here"/*.cpp)

compiler=${CLANGXX:-clang++}
linker=${LD_LLD:-ld.lld}
objcopy=${OBJCOPY:-$(command -v objcopy || command -v llvm-objcopy || echo objcopy)}

# -m16: i386 code that runs in real mode (operand and address size prefixes).
# At -O0 clang leaves the stack wrong after a call that returns a structure,
# so the code is always optimised. The PSP lies at offset 0 of the segment,
# which must not count as a null pointer.
flags=(-std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib
  -fno-pic -fno-pie -fno-stack-protector -fno-asynchronous-unwind-tables
  -fno-threadsafe-statics -fno-delete-null-pointer-checks -Os -g -ffunction-sections
  -fdata-sections -Wall -Wextra -Werror -I "$top")

mkdir -p "$(dirname "$output")"
exec 9>"$output.lock"
flock 9

# What the output is made of: every source, every header it may include, the
# link script, this script, the flags and the compiler.
key=$({
  cat "${sources[@]}" "$here/tamrix.ld" "${BASH_SOURCE[0]}"
  find "$top/app" "$top/runtime" "$top/platform/dos" -name '*.h' -print0 | sort -z |
    xargs -0 cat
  cat "$top/platform/machine.h" "$top"/platform/rules/*.h
  echo "${flags[*]}"
  "$compiler" --version
} | sha256sum)
if [ -f "$output" ] && [ "$(cat "$output.key" 2>/dev/null)" = "$key" ]; then exit 0; fi
rm -f "$output" "$output.key"

objects=$(mktemp -d)
trap 'rm -rf "$objects"' EXIT

# One compiler a source, all at once.
pids=()
index=0
# The program's own code calls a service last by a call, not a jump, so that
# the service's return address, which error reports name, is the program's.
for source in "${sources[@]}"; do
  own=()
  [[ $source == "$top"/app/* ]] && own=(-fno-optimize-sibling-calls)
  "$compiler" "${flags[@]}" "${own[@]}" -c "$source" -o "$objects/$index-$(basename "$source" .cpp).o" &
  pids+=($!)
  index=$((index + 1))
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[ $status -eq 0 ] || { echo "build.sh: compiling failed" >&2; exit 1; }

elf=${output%.*}.elf
"$linker" -m elf_i386 -T "$here/tamrix.ld" --gc-sections -Map "${output%.*}.map" -o "$elf" \
  "$objects"/*.o
# The start-up runs no static constructors: a global that needs one fails here.
if readelf -S -W "$elf" | grep -qE '\.(init_array|ctors)'; then
  echo "build.sh: static constructors in $elf; the start-up does not run them" >&2
  exit 1
fi
"$objcopy" -O binary --only-section=.text --only-section=.rodata --only-section=.data \
  "$elf" "$output"
echo "$key" >"$output.key"
