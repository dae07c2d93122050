#!/usr/bin/env python3
"""Packs the demo ROM: cartridge header, the code and data image at 0x1000, the assets
at 0x200000, padded to 12 MiB. Before writing, it checks that the image has the layout
the program's code analysis and recompiler configuration expect, and that the
functions the analysis finds are exactly the functions of the demo's ELF file."""
import argparse
import bisect
import os
import re
import struct
import sys

ROM_SIZE = 0xC00000
IMAGE_ROM = 0x1000
IMAGE_VRAM = 0x80000400
IMAGE_SIZE = 0xA3480
CODE_END = 0x800780B0
DATA_END = IMAGE_VRAM + IMAGE_SIZE
ENTRY = 0x80000400
ASSET_ROM = 0x200000

SPRITE_DISPATCHER = 0x8005B770
SPRITE_RETURN = 0x8005C140
PLAYER_DRAW = (0x800606D4, 0x80061484)
OBJECT_SITES = (0x8005FFAC, 0x800606D4, 0x80061BEC, 0x8006243C)
FUNCTION_SITES = (0x80048E60, 0x80048F70, 0x8005643C, 0x80061594, 0x80068C40, 0x80068C8C,
                  0x80068D0C) + OBJECT_SITES
PLAYER_CULL_WORDS = ((0x80060AC8, 0x8DD90000), (0x80060AD0, 0x07200269),
                     (0x80060AD8, 0x8F0F0000), (0x80060AE0, 0x29E10140),
                     (0x80060AE4, 0x10200264), (0x80061478, 0x27BD00A0))
IDLE_SPIN = 0x800555B4
SPRITE_CALLS = 12
RETURN = 0x03E00008
SELF_LOOP = 0x1000FFFF


class Image:
    def __init__(self, data):
        self.data = data
        self.words = struct.unpack('>%dI' % (len(data) // 4), data[:len(data) // 4 * 4])

    def word(self, addr):
        off = (addr - IMAGE_VRAM) & 0xFFFFFFFF
        if off + 4 > len(self.data):
            return 0
        if off % 4 == 0:
            return self.words[off // 4]
        return struct.unpack_from('>I', self.data, off)[0]


def in_code(a):
    return IMAGE_VRAM <= a < CODE_END


def jal_target(pc, w):
    return ((pc + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2)


def simm(w):
    v = w & 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def branch_target(pc, w):
    op, rs, rt = w >> 26, (w >> 21) & 31, (w >> 16) & 31
    if 4 <= op <= 7 or 20 <= op <= 23 or (op == 1 and (rt <= 3 or 16 <= rt <= 19)) or \
            (op == 17 and rs == 8):
        return (pc + 4 + simm(w) * 4) & 0xFFFFFFFF
    return None


def is_jal(w):
    return w >> 26 == 3


def is_jalr(w):
    return w >> 26 == 0 and w & 63 == 9


def has_delay_slot(w):
    return branch_target(0, w) is not None or w >> 26 in (2, 3) or \
        (w >> 26 == 0 and w & 63 in (8, 9))


def analyse(img):
    """The program's function discovery over the code region."""
    code = range(IMAGE_VRAM, CODE_END, 4)
    targets = set()
    for p in code:
        w = img.word(p)
        if is_jal(w) and in_code(jal_target(p, w)):
            targets.add(jal_target(p, w))
    table_words = set()
    for j in code:
        w = img.word(j)
        if not (w >> 26 == 0 and w & 63 == 8) or (w >> 21) & 31 == 31:
            continue
        reg = (w >> 21) & 31
        lw = next((l for l in range(j - 4, j - 48, -4)
                   if img.word(l) >> 26 == 35 and (img.word(l) >> 16) & 31 == reg), None)
        if lw is None:
            continue
        base = (img.word(lw) >> 21) & 31
        lui = next((u for u in range(lw - 4, lw - 48, -4)
                    if img.word(u) >> 26 == 15 and (img.word(u) >> 16) & 31 == base), None)
        if lui is None:
            continue
        tb = ((img.word(lui) & 0xFFFF) << 16) + simm(img.word(lw)) & 0xFFFFFFFF
        if not CODE_END <= tb <= DATA_END - 1:
            continue
        while tb < DATA_END:
            e = img.word(tb)
            if not (in_code(e) and abs(e - j) < 0x4000):
                break
            table_words.add(tb)
            tb += 4

    def code_target(a):
        return in_code(a) and a % 4 == 0 and img.word(a) != 0

    def follows_end(a):
        if a == IMAGE_VRAM:
            return True
        w = (a - 4) & 0xFFFFFFFF
        while w > a - 64 and img.word(w) == 0:
            w -= 4
        return img.word(w) == RETURN or img.word(w - 4) == RETURN

    pointers = set()
    for d in range(CODE_END, DATA_END, 4):
        w = img.word(d)
        if d not in table_words and code_target(w) and (w in targets or follows_end(w)):
            pointers.add(w)
    regs = {}
    for p in code:
        w = img.word(p)
        op, rs, rt = w >> 26, (w >> 21) & 31, (w >> 16) & 31
        if op == 15:
            regs[rt] = (w & 0xFFFF) << 16
        elif op == 9 and rs in regs:
            v = (regs[rs] + simm(w)) & 0xFFFFFFFF
            if code_target(v) and (v in targets or follows_end(v)):
                pointers.add(v)
    targets |= pointers

    def function_end(start, limit):
        if start >= limit:
            return limit
        reach = start
        i = start
        while True:
            w = img.word(i)
            t = branch_target(i, w)
            if t is not None and t > reach:
                reach = t
            if w == RETURN and i >= reach:
                return i + 8
            if w >> 26 == 2 and i >= reach:
                jt = jal_target(i, w)
                if jt < start or jt >= i + 8:
                    return i + 8
            if w == SELF_LOOP and i >= reach:
                return i + 8
            i += 4
            if i >= limit:
                return limit

    nonzero = [p for p in code if img.word(p) != 0]
    while True:
        snap = sorted(targets)
        added = False
        for i, s in enumerate(snap):
            limit = snap[i + 1] if i + 1 < len(snap) else CODE_END
            e = function_end(s, limit)
            if e % 4 == 0 and e < limit:  # the first non-zero word from e on
                k = bisect.bisect_left(nonzero, e)
                e = nonzero[k] if k < len(nonzero) else limit
            if e < limit and e not in targets:
                targets.add(e)
                added = True
        if not added:
            break
    starts = sorted(targets)
    return [(s, starts[i + 1] if i + 1 < len(starts) else CODE_END)
            for i, s in enumerate(starts)]


def elf_functions(path):
    funcs = {}
    for line in open(path):
        f = line.split()
        if len(f) >= 8 and f[3] == 'FUNC' and f[6] != 'UND':
            funcs[int(f[1], 16)] = f[7]
    return funcs


def libultra_entries(path):
    rows = []
    for line in open(path):
        m = re.match(r'\s+STUB\s+(\w+),\s*(0x[0-9A-Fa-f]+)', line)
        if m:
            rows.append((int(m.group(2), 16), m.group(1)))
    return rows


def check_layout(img, functions, elf_funcs, libultra):
    errors = []
    starts = [f[0] for f in functions]
    start_set = set(starts)

    def containing(a):
        i = bisect.bisect_right(starts, a) - 1
        return starts[i] if i >= 0 else None

    code_funcs = {a: n for a, n in elf_funcs.items() if in_code(a)}
    for a in sorted(set(code_funcs) - start_set):
        errors.append('function %s at %08X is not found by the analysis' % (code_funcs[a], a))
    for a in sorted(start_set - set(code_funcs)):
        errors.append('the analysis finds a function at %08X that the ELF file does not have' % a)
    if not libultra:
        errors.append('no OS entry points found')
    for a, n in libultra:
        if a not in start_set:
            errors.append('OS entry %s at %08X is not a function start' % (n, a))
        if elf_funcs.get(a) != n:
            errors.append('OS entry %s is not at %08X' % (n, a))
    for a in (ENTRY, IDLE_SPIN) + FUNCTION_SITES:
        if a not in start_set:
            errors.append('no function starts at %08X' % a)
    if img.word(IDLE_SPIN) != SELF_LOOP:
        errors.append('the idle spin at %08X is not a branch to itself' % IDLE_SPIN)
    if img.word(SPRITE_RETURN) != RETURN or containing(SPRITE_RETURN) != SPRITE_DISPATCHER:
        errors.append('unexpected sprite dispatcher layout')
    for a, w in PLAYER_CULL_WORDS:
        if img.word(a) != w:
            errors.append('player cull word at %08X is %08X, not %08X' % (a, img.word(a), w))
    if PLAYER_DRAW not in functions:
        errors.append('the player draw function is not %08X-%08X' % PLAYER_DRAW)
    calls = 0
    for s, e in functions:
        for p in range(s, e, 4):
            w = img.word(p)
            if is_jal(w) and jal_target(p, w) == SPRITE_DISPATCHER:
                calls += 1
            if (is_jal(w) or is_jalr(w)) and p != s and has_delay_slot(img.word(p - 4)):
                errors.append('call in a delay slot at %08X' % p)
    if calls != SPRITE_CALLS:
        errors.append('%d calls to the sprite dispatcher, not %d' % (calls, SPRITE_CALLS))
    return errors


def header():
    h = bytearray(0x40)
    struct.pack_into('>IIII', h, 0, 0x80371240, 0x0000000F, ENTRY, 0)
    h[0x20:0x34] = b'KESTRUNE DEMO'.ljust(20, b' ')
    h[0x3B:0x40] = b'NKDE\x00'
    return bytes(h)


def rgba5551(r, g, b):
    return (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1


def textures():
    out = bytearray()
    # 0: floor boards with a darker seam every eight rows.
    for y in range(32):
        for x in range(32):
            v = 200 - (y % 8 == 7) * 90 - ((x * 7 + y * 3) % 11) * 4
            out += struct.pack('>H', rgba5551(v, v * 3 // 4, v // 2))
    # 1: a ball with two seams.
    for y in range(32):
        for x in range(32):
            dx, dy = x - 15.5, y - 15.5
            d = (dx * dx + dy * dy) ** 0.5
            if d > 15.5:
                c = (40, 40, 40)
            elif abs(dx) < 1 or abs(dy) < 1:
                c = (30, 20, 10)
            else:
                v = int(255 - d * 6)
                c = (v, v, v)
            out += struct.pack('>H', rgba5551(*c))
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--image', required=True)
    ap.add_argument('--symbols', required=True)
    ap.add_argument('--libultra', required=True)
    ap.add_argument('--out', required=True)
    args = ap.parse_args()

    data = open(args.image, 'rb').read()
    if len(data) != IMAGE_SIZE:
        sys.exit('pack_rom: image is %#x bytes, expected %#x' % (len(data), IMAGE_SIZE))
    img = Image(data)
    functions = analyse(img)
    errors = check_layout(img, functions, elf_functions(args.symbols),
                          libultra_entries(args.libultra))
    if errors:
        sys.exit('pack_rom: layout check failed:\n  ' + '\n  '.join(errors))

    rom = bytearray(ROM_SIZE)
    rom[0:0x40] = header()
    rom[IMAGE_ROM:IMAGE_ROM + IMAGE_SIZE] = data
    assets = textures()
    rom[ASSET_ROM:ASSET_ROM + len(assets)] = assets
    tmp = args.out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(rom)
    os.replace(tmp, args.out)
    print('pack_rom: %d functions, %s' % (len(functions), args.out))


if __name__ == '__main__':
    main()
