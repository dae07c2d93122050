#!/usr/bin/env bash
# Runs C programs two ways and compares them: built with the MIPS cross compiler and run
# under qemu, and recompiled with the kit (GuestRecomp, the kit's zig) and run as a game
# module. Both sides link the same small C library of the project's own (tests/kit/libc).
#
# usage: bash tests/kit/differential.sh [--abi o32|n32] [-O0|-O1|-O2|-Os] FILE.c...
#
# A FILE.S beside FILE.c is linked with it. A program with test_main (the kit's fixtures)
# gets the fixture output functions on top of the library. Without --abi a program is built
# for o32 unless it says "differential.sh: --abi n32". One line per program:
#   PASS name
#   DIFF name: line N: qemu "..." module "..."      (or: exit code: qemu N module M)
#   REFUSED name: reason                            (the program cannot be built or recompiled)
# then a summary line. Exits 0 only when every program passes. Uses the build in ./build
# (or $KESTRUNE_BUILD_DIR).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${KESTRUNE_BUILD_DIR:-$root/build}
abi=
opt=-O2
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --abi) abi=${2:-}; shift 2 ;;
    -O0|-O1|-O2|-Os) opt=$1; shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
case $abi in
  ''|o32|n32) ;;
  *) echo "unknown ABI '$abi' (o32 or n32)" >&2; exit 2 ;;
esac
if [ ${#files[@]} -eq 0 ]; then
  echo "usage: bash tests/kit/differential.sh [--abi o32|n32] [-O0|-O1|-O2|-Os] FILE.c..." >&2
  exit 2
fi

guestrecomp=$build/program/tools/GuestRecomp
zig=$build/program/tools/zig/zig
fixture_rom=$build/kit/kit_fixture_rom
runner=$build/kit/kit_module_runner
sdk=$root/kit/sdk
for tool in "$guestrecomp" "$zig" "$fixture_rom" "$runner"; do
  [ -x "$tool" ] || { echo "missing $tool: build the project first (cmake --build build)" >&2; exit 2; }
done
export ZIG_GLOBAL_CACHE_DIR=$build/zig-cache ZIG_LOCAL_CACHE_DIR=$build/zig-cache

# Where qemu does not compute what the VR4300 does, and so the module (which follows the
# console) prints something else: program, output line, qemu's text, the console's text, why.
qemu_errata=(
  "division_edges|1|00000007|ffffffff|qemu gives LO = the dividend for a division by zero; the VR4300 gives -1"
  "division_edges|2|00000000|00000007|qemu gives HI = 0 for a division by zero; the VR4300 gives the dividend"
  "division_edges|3|fffffff9|00000001|qemu gives LO = the dividend; the VR4300 gives +1 for a negative dividend"
  "division_edges|4|00000000|fffffff9|qemu gives HI = 0 for a division by zero; the VR4300 gives the dividend"
  "division_edges|5|00000007|ffffffff|qemu gives LO = the dividend for DIVU by zero; the VR4300 gives all ones"
  "division_edges|6|00000000|00000007|qemu gives HI = 0 for DIVU by zero; the VR4300 gives the dividend"
)

known_difference() {  # name line qemu module
  local entry
  for entry in "${qemu_errata[@]}"; do
    IFS='|' read -r e_name e_line e_qemu e_module _ <<<"$entry"
    [ "$e_name" = "$1" ] && [ "$e_line" = "$2" ] && [ "$e_qemu" = "$3" ] && [ "$e_module" = "$4" ] && return 0
  done
  return 1
}

flags=(-march=vr4300 -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding -fno-builtin
       -fno-tree-loop-distribute-patterns -fno-stack-protector -fno-math-errno "$opt" -static
       -Wl,--build-id=none -I "$here/libc/include" -I "$here/fixtures")
mapfile -t cflags < <(grep '^-' "$sdk/cflags.txt" | tr -d '\r')
common=(-target x86_64-linux-gnu -O2 -fwrapv -fno-strict-aliasing -msse4.1 -w -fPIC
        -I "$here/standin" -I "$sdk/include")

# Runs a program with a time limit; a signal that ends it is reported in its standard error
# (by the inner shell), not on the terminal.
quietly() { sh -c 'timeout 120 "$@"' sh "$@"; }

# Why the recompiled run stopped: its FAIL line, or the last line of its standard error.
stop_reason() {
  local line
  line=$(grep -m1 '^FAIL' "$1")
  [ -n "$line" ] || line=$(tail -n1 "$1")
  printf '%s' "$line"
}

passed=0 failed=0 refused=0
work_root=$(mktemp -d)
trap 'rm -rf "$work_root"' EXIT

# One program; prints its line and returns 0 (pass), 1 (diff) or 2 (refused).
run_one() {
  local file=$1 name work sources qemu_code module_code program_abi=$abi mabi qemu
  name=$(basename "$file" .c)
  if [ -z "$program_abi" ]; then
    program_abi=o32
    grep -q 'differential.sh: --abi n32' "$file" && program_abi=n32
  fi
  if [ "$program_abi" = o32 ]; then mabi=(-mabi=32 -mfp32); qemu=(qemu-mips)
  else mabi=(-mabi=n32); qemu=(qemu-mipsn32 -cpu R4000); fi
  work=$work_root/$name
  mkdir -p "$work"
  sources=("$file")
  [ -f "${file%.c}.S" ] && sources+=("${file%.c}.S")
  sources+=("$here/libc/kit_libc.c" "$here/libc/compiler_helpers.c")
  grep -qw test_main "$file" && sources+=("$here/libc/fixture_glue.c")

  local variant base
  for variant in qemu rom; do
    if [ $variant = qemu ]; then base=0x00400400; else base=0x80000400; fi
    sed "s/@BASE@/$base/" "$here/fixtures/fixture.ld.in" > "$work/$variant.ld"
    if ! mips-linux-gnu-gcc "${flags[@]}" "${mabi[@]}" -Wl,-T,"$work/$variant.ld" -o "$work/$variant.elf" "${sources[@]}" \
         > "$work/build.log" 2>&1; then
      echo "REFUSED $name: $(grep -m1 -E 'undefined reference|error' "$work/build.log" | sed 's/^.*: //')"
      return 2
    fi
  done

  # The reference run, streamed to a file as it goes.
  quietly "${qemu[@]}" "$work/qemu.elf" > "$work/qemu.out" 2> "$work/qemu.err"
  qemu_code=$?

  mips-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data "$work/rom.elf" "$work/image.bin"
  mips-linux-gnu-nm -n --defined-only "$work/rom.elf" > "$work/symbols.txt"
  "$fixture_rom" "$work/image.bin" "$work/symbols.txt" 80000400 "$work" "" fx_kit_sys_write,fx_kit_sys_exit \
    > /dev/null 2>&1 || { echo "REFUSED $name: no ROM image could be made"; return 2; }
  if ! "$guestrecomp" "$work/full.toml" > "$work/recomp.log" 2>&1; then
    echo "REFUSED $name: $(grep -m1 'error:' "$work/recomp.log" | sed 's/^GuestRecomp: error: //')"
    return 2
  fi
  local objs=() src obj
  for src in "$work"/generated/funcs_*.c; do
    obj=$work/$(basename "$src").o
    "$zig" cc "${common[@]}" -I "$work/generated" "${cflags[@]}" -std=c11 -c "$src" -o "$obj" >> "$work/cc.log" 2>&1 &
    objs+=("$obj")
  done
  for src in "$sdk/src/game_module_api.cpp" "$sdk/src/rsp.cpp" "$here/fixtures/no_audio_ucode.cpp"; do
    obj=$work/$(basename "$src").o
    "$zig" c++ "${common[@]}" -I "$work/generated" -std=c++20 -c "$src" -o "$obj" >> "$work/cc.log" 2>&1 &
    objs+=("$obj")
  done
  wait
  if ! "$zig" c++ -target x86_64-linux-gnu -shared -nostdlib++ -o "$work/$name.so" "${objs[@]}" -lm \
       >> "$work/cc.log" 2>&1; then
    echo "REFUSED $name: the recompiled code does not compile: $(grep -m1 error "$work/cc.log")"
    return 2
  fi
  quietly "$runner" "$work/$name.so" "$work/rom.z64" "$program_abi" > "$work/module.out" 2> "$work/module.err"
  module_code=$?

  # First differing line that the errata table does not explain.
  local line=0 q m qemu_done module_done
  exec 3< "$work/qemu.out" 4< "$work/module.out"
  while :; do
    IFS= read -r q <&3; qemu_done=$?
    IFS= read -r m <&4; module_done=$?
    [ $qemu_done -ne 0 ] && [ $module_done -ne 0 ] && break
    line=$((line + 1))
    [ $qemu_done -ne 0 ] && q="(end of output)"
    if [ $module_done -ne 0 ]; then
      m="(end of output$( [ -s "$work/module.err" ] && printf ': %s' "$(stop_reason "$work/module.err")"))"
    fi
    if [ "$q" != "$m" ] && ! known_difference "$name" "$line" "$q" "$m"; then
      exec 3<&- 4<&-
      echo "DIFF $name: line $line: qemu \"$q\" module \"$m\""
      return 1
    fi
  done
  exec 3<&- 4<&-
  if [ "$qemu_code" != "$module_code" ]; then
    echo "DIFF $name: exit code: qemu $qemu_code module $module_code$( [ -s "$work/module.err" ] && printf ' (%s)' "$(stop_reason "$work/module.err")")"
    return 1
  fi
  echo "PASS $name"
  return 0
}

for file in "${files[@]}"; do
  run_one "$file"
  case $? in
    0) passed=$((passed + 1)) ;;
    1) failed=$((failed + 1)) ;;
    *) refused=$((refused + 1)) ;;
  esac
done
echo "$passed passed, $failed failed, $refused refused"
[ $failed -eq 0 ] && [ $refused -eq 0 ]
