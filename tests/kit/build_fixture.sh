#!/usr/bin/env bash
# Builds one differential fixture: the MIPS program twice (for qemu at a user address, for the
# ROM at 0x80000400), its reference output under qemu, the ROM and configuration, the
# recompiled sources, and the game module compiled from them with the kit's SDK.
# usage: build_fixture.sh NAME ABI(o32|n32) OPT(-O0|-O2|-Os) OUTDIR FIXTURE_ROM GUESTRECOMP CC CXX SDK STANDIN PATCHES SOURCES...
set -euo pipefail
name=$1 abi=$2 opt=$3 out=$4 fixture_rom=$5 guestrecomp=$6 cc=$7 cxx=$8 sdk=$9 standin=${10} patches=${11}
shift 11
sources=("$@")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
case $abi in
  o32) mabi="-mabi=32 -mfp32"; qemu=(qemu-mips) ;;
  n32) mabi=-mabi=n32; qemu=(qemu-mipsn32 -cpu R4000) ;;
  *) echo "unknown ABI $abi" >&2; exit 1 ;;
esac
flags=(-march=vr4300 $mabi -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding -fno-builtin
       -fno-tree-loop-distribute-patterns -fno-reorder-blocks-and-partition -fno-stack-protector -fno-math-errno
       "$opt" -static -Wl,--build-id=none -I "$here/fixtures")
for variant in qemu rom; do
  if [ $variant = qemu ]; then base=0x00400400; else base=0x80000400; fi
  sed "s/@BASE@/$base/" "$here/fixtures/fixture.ld.in" > "$out/$variant.ld"
  mips-linux-gnu-gcc "${flags[@]}" -Wl,-T,"$out/$variant.ld" -o "$out/$variant.elf" "${sources[@]}"
done
"${qemu[@]}" "$out/qemu.elf" > "$out/expected.txt"
mips-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data "$out/rom.elf" "$out/image.bin"
mips-linux-gnu-nm -n --defined-only "$out/rom.elf" > "$out/symbols.txt"
"$fixture_rom" "$out/image.bin" "$out/symbols.txt" 80000400 "$out" $patches
rm -rf "$out/generated" "$out/obj"
"$guestrecomp" "$out/full.toml"
mkdir -p "$out/obj"
# The stand-in kestrune_full.h comes first: the tests supply its hooks, not the program.
common=(-O2 -fwrapv -fno-strict-aliasing -msse4.1 -w -fPIC -I "$standin" -I "$sdk/include" -I "$out/generated")
mapfile -t cflags < <(grep '^-' "$sdk/cflags.txt" | tr -d '\r')
objs=()
for src in "$out"/generated/funcs_*.c; do
  obj="$out/obj/$(basename "$src").o"
  $cc "${common[@]}" "${cflags[@]}" -std=c11 -c "$src" -o "$obj" &
  objs+=("$obj")
done
for src in "$sdk/src/game_module_api.cpp" "$sdk/src/rsp.cpp" "$here/fixtures/no_audio_ucode.cpp"; do
  obj="$out/obj/$(basename "$src").o"
  $cxx "${common[@]}" -std=c++20 -c "$src" -o "$obj" &
  objs+=("$obj")
done
wait
$cxx -shared -nostdlib++ -o "$out/$name.so" "${objs[@]}" -lm
