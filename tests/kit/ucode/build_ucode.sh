#!/usr/bin/env bash
# Assembles an RSP test microcode at IMEM 0x080, puts it into a test ROM at 0x1000, writes
# its UcodeRecomp configuration and runs UcodeRecomp (its exit code is this script's).
# usage: build_ucode.sh SOURCE OUTDIR UCODERECOMP FUNCTION
set -euo pipefail
src=$1 out=$2 tool=$3 name=$4
mkdir -p "$out"
base=$(basename "$src" .S)
mips-linux-gnu-gcc -c -march=mips2 -mabi=32 -mno-abicalls -fno-pic -o "$out/$base.o" "$src"
mips-linux-gnu-ld -Ttext=0x04001080 -e 0 --build-id=none -o "$out/$base.elf" "$out/$base.o"
mips-linux-gnu-objcopy -O binary -j .text "$out/$base.elf" "$out/$base.bin"
{ head -c 4096 /dev/zero; cat "$out/$base.bin"; } > "$out/$base.z64"
size=$(stat -c %s "$out/$base.bin")
cat > "$out/$base.toml" <<TOML
rom_file_path = '$base.z64'
output_file_path = '${base}_generated.cpp'
text_offset = 0x1000
text_size = $size
text_address = 0x080
function_name = '$name'
TOML
"$tool" "$out/$base.toml"
