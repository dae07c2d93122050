"""Runs a file of measured RSP vector-unit cases (format rsp-vectors/1) through ucode_exec.

Cases are packed into RSP programs as many as IMEM and DMEM hold: each case's inputs are
loaded, its instructions run, and everything its expectation names (vector registers,
accumulator slices through VSAR, flag registers, scalar registers, memory windows) is
stored to DMEM, which is compared with the expected values after the run. A program that
ucode_exec refuses is run again case by case, so that a refusal names its own cases.

Prints one line per case that differs or is refused, then "N of M pass". Every case
counts once, and so does each load group's check of its untouched guard registers."""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import rsp_assembler as asm

IMEM_WORDS = 1024
# The case's own scalar registers are 0-23; these belong to the runner.
VALUE, ADDRESS, COUNTER = 24, 25, 26
AT, A0 = 1, 4
# The registers that make an accumulator preset (the data's own convention).
PRESET_REGISTERS = [24, 25, 26, 27, 28]


class ProgramFull(Exception):
    pass


class CaseError(Exception):
    pass


def vector_bytes(lanes):
    return b"".join(int(v & 0xFFFF).to_bytes(2, "big") for v in lanes)


class Program:
    """One RSP program with its DMEM image and the checks on the DMEM it leaves."""

    def __init__(self):
        self.words = []
        self.dmem = bytearray(4096)
        self.used = bytearray(4096)
        self.checks = []  # (case index, what, address, expected bytes, mask bytes)
        self.constants = {}

    def snapshot(self):
        return (len(self.words), bytes(self.dmem), bytes(self.used), len(self.checks), dict(self.constants))

    def restore(self, state):
        words, dmem, used, checks, constants = state
        del self.words[words:]
        self.dmem[:] = dmem
        self.used[:] = used
        del self.checks[checks:]
        self.constants = constants

    def emit(self, *words):
        self.words.extend(words)
        if len(self.words) > IMEM_WORDS - 2:  # room for the closing BREAK and its slot
            raise ProgramFull()

    def place(self, address, data):
        """Writes data at a fixed address (wrapping at 4 KiB) and keeps it from allocation."""
        for k, b in enumerate(data):
            self.dmem[(address + k) & 0xFFF] = b
            self.used[(address + k) & 0xFFF] = 1

    def allocate(self, size):
        for address in range(0, 4096 - size + 1, 16):
            if not any(self.used[address:address + size]):
                self.used[address:address + size] = b"\x01" * size
                return address
        raise ProgramFull()

    def constant(self, data):
        if data not in self.constants:
            address = self.allocate(len(data))
            self.dmem[address:address + len(data)] = data
            self.constants[data] = address
        return self.constants[data]

    def _vector_base(self, address):
        """A base register and offset that reach a 16-byte aligned address."""
        if address < 64 * 16:
            return 0, address
        self.emit(asm.ori(ADDRESS, 0, address))
        return ADDRESS, 0

    def load_vector(self, reg, data):
        base, offset = self._vector_base(self.constant(bytes(data)))
        self.emit(asm.load("LQV", reg, 0, base, offset))

    def store_vector(self, reg):
        address = self.allocate(16)
        base, offset = self._vector_base(address)
        self.emit(asm.store("SQV", reg, 0, base, offset))
        return address

    def store_word(self, reg):
        address = self.allocate(4)
        self.emit(asm.sw(reg, 0, address))
        return address

    def check(self, case, what, address, expected, mask=None):
        self.checks.append((case, what, address, bytes(expected), bytes(mask) if mask else b"\xff" * len(expected)))


# ---- the kinds of group ------------------------------------------------------------------

def accumulator_preset(p, hi, mid, lo):
    """Sets each lane's accumulator to hi:mid:lo: lo through an unsigned multiply by 1, mid
    through a signed one shifted up 16 (hi corrected for mid's sign), hi as four times
    hi * 0x4000 shifted up 16."""
    x = [(h + (m >> 15)) & 0xFFFF for h, m in zip(hi, mid)]
    high, quarter, middle, low, one = PRESET_REGISTERS
    p.load_vector(high, vector_bytes(x))
    p.load_vector(quarter, vector_bytes([0x4000] * 8))
    p.load_vector(middle, vector_bytes(mid))
    p.load_vector(low, vector_bytes(lo))
    p.load_vector(one, vector_bytes([1] * 8))
    p.emit(asm.vector_op("VMUDN", low, low, one, 0), asm.vector_op("VMADH", middle, middle, one, 0))
    for _ in range(4):
        p.emit(asm.vector_op("VMADH", low, high, quarter, 0))


def expectation(p, case, expect):
    label = expect.get("label", "")
    masks = expect.get("vmask", {})
    for reg, lanes in expect.get("v", {}).items():
        mask = vector_bytes(masks[reg]) if reg in masks else None
        p.check(case, f"{label}: V{reg}", p.store_vector(int(reg)), vector_bytes(lanes), mask)
    if "acc" in expect:
        for (name, slice_element), reg in zip((("hi", 8), ("mid", 9), ("lo", 10)), expect["acc_regs"]):
            p.emit(asm.vector_op("VSAR", reg, 0, 0, slice_element))
            p.check(case, f"{label}: accumulator {name}", p.store_vector(reg), vector_bytes(expect["acc"][name]))
    for control, (value, mask) in expect.get("ctrl", {}).items():
        p.emit(asm.cfc2(VALUE, int(control)))
        p.check(case, f"{label}: control register {control}", p.store_word(VALUE),
                (value & 0xFFFFFFFF).to_bytes(4, "big"), (mask & 0xFFFFFFFF).to_bytes(4, "big"))
    for reg, (value, mask) in expect.get("gpr", {}).items():
        p.check(case, f"{label}: r{reg}", p.store_word(int(reg)),
                (value & 0xFFFFFFFF).to_bytes(4, "big"), (mask & 0xFFFFFFFF).to_bytes(4, "big"))


def sequence(p, case, items, in_loop=False):
    for item in items:
        kind, args = item[0], item[1:]
        if kind == "V":
            p.emit(asm.vector_op(*args))
        elif kind == "LOAD":
            p.load_vector(args[0], vector_bytes(args[1]))
        elif kind == "SETACC":
            accumulator_preset(p, *args)
        elif kind == "CTC2":
            p.emit(*asm.load_immediate(VALUE, args[1]), asm.ctc2(VALUE, args[0]))
        elif kind == "CTC2R":
            p.emit(asm.ctc2(args[1], args[0]))
        elif kind == "CFC2":
            p.emit(asm.cfc2(args[0], args[1]))
        elif kind == "MTC2":
            p.emit(asm.mtc2(args[1], args[0], args[2]))
        elif kind == "MFC2":
            p.emit(asm.mfc2(args[0], args[1], args[2]))
        elif kind == "LI":
            p.emit(*asm.load_immediate(args[0], args[1]))
        elif kind == "NOP":
            p.emit(asm.NOP)
        elif kind == "REPEAT":
            if in_loop:
                raise CaseError("a REPEAT inside a REPEAT")
            p.emit(*asm.load_immediate(COUNTER, args[0]))
            start = len(p.words)
            sequence(p, case, args[1], True)
            p.emit(asm.addiu(COUNTER, COUNTER, -1))
            p.emit(asm.bgtz(COUNTER, start - len(p.words) - 1), asm.NOP)
        elif kind == "EXPECT":
            if in_loop:
                raise CaseError("an EXPECT inside a REPEAT")
            expectation(p, case, args[0])
        else:
            raise CaseError(f"unknown item {kind}")


def load_group_start(p, group):
    p.place(group["base"], bytes(range(256)))
    p.emit(*asm.load_immediate(AT, group["base"]))
    for reg in group["guard"]["regs"]:
        p.emit(asm.load("LQV", reg, 0, AT, 0))


def load_group_end(p, group, guard_case):
    for reg in group["guard"]["regs"]:
        p.check(guard_case, f"guard V{reg}", p.store_vector(reg), group["guard"]["expect"])


def load_case(p, group, case, index):
    p.emit(*asm.load_immediate(A0, group["base"] + case["mis"]))
    p.emit(asm.load("LQV", 1, 0, AT, 0))
    p.emit(asm.load(group["op"], 1, case["e"], A0, group["offset"]))
    p.check(index, "V1", p.store_vector(1), case["expect"])


def store_group_start(p, group):
    p.load_vector(1, group["reg_data"])
    p.load_vector(0, group["marker"])
    p.load_vector(2, group["marker"])


def store_case(p, group, case, index):
    window = p.allocate(64)
    p.dmem[window:window + 64] = bytes(sum(group["prev"], []))
    p.emit(*asm.load_immediate(A0, window + case["mis"]))
    p.emit(asm.store(group["op"], 1, case["e"], A0, group["offset"]))
    p.check(index, "memory window", window, sum(case["expect"], []))


def stv_group_start(p, group):
    for reg, data in enumerate(group["regs"]):
        p.load_vector(reg, data)


def stv_case(p, group, case, index):
    window = p.allocate(32)
    p.dmem[window:window + 32] = bytes(group["prev"])
    p.emit(*asm.load_immediate(A0, window + case["off"] - 0x10))
    p.emit(asm.store("STV", case["vt"], case["e"], A0, 0x10))
    p.check(index, "memory window", window, case["expect"])


def ltv_group_start(p, group):
    p.place(0, bytes(range(256)))


def ltv_case(p, group, case, index):
    regs = [int(r) for r in case["expect"]]
    for reg in regs:
        p.emit(asm.load("LQV", reg, 0, 0, 0))
    p.emit(*asm.load_immediate(A0, case["off"]))
    p.emit(asm.load("LTV", case["vt"], case["e"], A0, group["offset"]))
    for reg in regs:
        p.check(index, f"V{reg}", p.store_vector(reg), case["expect"][str(reg)])


def vec_case(p, group, case, index):
    sequence(p, index, case["seq"])


KINDS = {
    # kind: (start of a program, one case, end of a program)
    "load": (load_group_start, load_case, load_group_end),
    "store": (store_group_start, store_case, None),
    "stv": (stv_group_start, stv_case, None),
    "ltv": (ltv_group_start, ltv_case, None),
    "vec": (None, vec_case, None),
}


# ---- packing and running -------------------------------------------------------------------

class Unit:
    """A case as the runner packs it: its group, its number among all cases, and for a load
    group's cases the number of the group's guard check."""

    def __init__(self, group, case, index, guard):
        self.group, self.case, self.index, self.guard = group, case, index, guard


class Packer:
    def __init__(self):
        self.programs = []  # (Program, [Unit])
        self.current = None
        self.key = None

    def _close(self):
        if self.current:
            program, units = self.current
            end = KINDS[units[0].group["kind"]][2]
            if end:
                end(program, units[0].group, units[0].guard)
            program.emit(asm.BREAK)
            program.words.append(asm.NOP)
            self.programs.append(self.current)
        self.current = None

    def _open(self, group):
        program = Program()
        start = KINDS[group["kind"]][0]
        if start:
            start(program, group)
        self.current = (program, [])

    def add(self, unit, alone=False):
        kind = unit.group["kind"]
        key = "vec" if kind == "vec" else unit.group["name"]
        if alone or key != self.key:
            self._close()
            self.key = key
        for attempt in range(2):
            if not self.current:
                self._open(unit.group)
            program, units = self.current
            state = program.snapshot()
            try:
                KINDS[kind][1](program, unit.group, unit.case, unit.index)
                # Room left for the program's end.
                probe = program.snapshot()
                end = KINDS[kind][2]
                if end:
                    end(program, unit.group, unit.guard)
                program.emit(asm.BREAK)
                program.restore(probe)
                units.append(unit)
                if alone:
                    self._close()
                return
            except ProgramFull:
                program.restore(state)
                if not units or attempt:
                    raise CaseError("the case does not fit in one program")
                self._close()

    def finish(self):
        self._close()
        return self.programs


def run_program(exec_path, program):
    """Runs the program through ucode_exec: (final DMEM, None) or (None, the message)."""
    with tempfile.TemporaryDirectory(prefix="rsp_vectors_") as folder:
        words = os.path.join(folder, "program.bin")
        image = os.path.join(folder, "dmem.bin")
        out = os.path.join(folder, "out.bin")
        with open(words, "wb") as f:
            f.write(b"".join(w.to_bytes(4, "big") for w in program.words))
        with open(image, "wb") as f:
            f.write(program.dmem)
        result = subprocess.run([exec_path, words, image, out], capture_output=True, text=True)
        if result.returncode != 0:
            message = (result.stderr or result.stdout).strip().splitlines()
            return None, message[0] if message else f"ucode_exec ended with {result.returncode}"
        with open(out, "rb") as f:
            return f.read(), None


def describe(data):
    return " ".join(data[k:k + 2].hex() for k in range(0, len(data), 2))


def differences(program, dmem):
    """The failed checks: {case: [text]}. Memory windows name the 16-byte rows that differ."""
    found = {}
    for case, what, address, expected, mask in program.checks:
        for row in range(0, len(expected), 16):
            want = bytes(e & m for e, m in zip(expected[row:row + 16], mask[row:row + 16]))
            got = bytes(dmem[(address + row + k) & 0xFFF] & m for k, m in enumerate(mask[row:row + 16]))
            if got != want:
                where = f" +0x{row:02x}" if len(expected) > 16 else ""
                found.setdefault(case, []).append(f"{what}{where}: expected {describe(want)}, got {describe(got)}")
    return found


def units_of(data):
    units, names = [], []
    for group in data["groups"]:
        if group["kind"] not in KINDS:
            raise CaseError(f"group {group['name']}: unknown kind {group['kind']}")
        guard = None
        if group["kind"] == "load":
            guard = len(names)
            names.append(f"{group['name']} guard registers")
        for case in group["cases"]:
            units.append(Unit(group, case, len(names), guard))
            names.append(case["id"])
    return units, names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--exec", required=True, help="the ucode_exec program")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    with open(args.file) as f:
        data = json.load(f)
    if data.get("format") != "rsp-vectors/1":
        sys.exit(f"{args.file}: not a file of format rsp-vectors/1")
    units, names = units_of(data)

    packer = Packer()
    for unit in units:
        packer.add(unit)
    programs = packer.finish()

    failed = {}  # case: text

    def settle(program, units):
        dmem, refusal = run_program(args.exec, program)
        return program, units, dmem, refusal

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        pending = [pool.submit(settle, p, u) for p, u in programs]
        while pending:
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            pending = [f for f in pending if f not in done]
            for future in done:
                program, program_units, dmem, refusal = future.result()
                if refusal is None:
                    for case, texts in differences(program, dmem).items():
                        failed[case] = "; ".join(texts)
                elif len(program_units) > 1:
                    # One case each, so that the refusal names its own cases.
                    for unit in program_units:
                        alone = Packer()
                        alone.add(unit, alone=True)
                        for p, u in alone.finish():
                            pending.append(pool.submit(settle, p, u))
                else:
                    failed[program_units[0].index] = f"refused: {refusal}"
                    if program_units[0].guard is not None:
                        failed.setdefault(program_units[0].guard, "not run: a case of its program was refused")

    for case in sorted(failed):
        print(f"{names[case]}: {failed[case]}")
    print(f"{len(names) - len(failed)} of {len(names)} pass")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
