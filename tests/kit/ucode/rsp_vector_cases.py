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
from rsp_group_kinds import KINDS, CaseError
from rsp_program import Program, ProgramFull


class Unit:
    """A case as the runner packs it: its group, its number among all cases, and for a load
    group's cases the number of the group's guard check."""

    def __init__(self, group, case, index, guard):
        self.group, self.case, self.index, self.guard = group, case, index, guard


class Packer:
    """Fills programs with cases in file order: a load or store group's cases share programs
    that start with the group's memory and registers, the other cases share programs across
    their groups. A case that does not fit starts the next program."""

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


def unusable(message):
    """A file the runner cannot use: exit code 2, as for a wrong command line."""
    print(message, file=sys.stderr)
    sys.exit(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--exec", required=True, help="the ucode_exec program")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()

    try:
        with open(args.file) as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        unusable(f"{args.file}: {e}")
    if not isinstance(data, dict) or data.get("format") != "rsp-vectors/1":
        unusable(f"{args.file}: not a file of format rsp-vectors/1")
    packer, where = Packer(), "the groups"
    try:
        units, names = units_of(data)
        for unit in units:
            where = names[unit.index]
            packer.add(unit)
    except KeyError as e:
        unusable(f"{args.file}: {where}: the field {e} is missing")
    except (CaseError, asm.AssemblyError, IndexError, TypeError, ValueError) as e:
        unusable(f"{args.file}: {where}: {e}")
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
