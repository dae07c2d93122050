"""How each kind of group in a file of measured vector-unit cases (format rsp-vectors/1)
becomes program text: a group's start of a program, one case, and the end of a program."""

import rsp_assembler as asm
from rsp_program import vector_bytes

# The case's own scalar registers are 0-23; these belong to the runner.
VALUE, COUNTER = 24, 26
AT, A0 = 1, 4
# The registers that make an accumulator preset (the data's own convention).
PRESET_REGISTERS = [24, 25, 26, 27, 28]


class CaseError(Exception):
    pass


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
