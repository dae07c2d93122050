"""RSP instruction words for test programs: the scalar instructions a test needs, the
coprocessor 2 moves, the vector loads and stores, and every vector operation by name."""

# Vector function codes by name; the codes without a name are spelt V<code> (V30, V59).
VECTOR_OPERATIONS = {
    "VMULF": 0x00, "VMULU": 0x01, "VRNDP": 0x02, "VMULQ": 0x03, "VMUDL": 0x04, "VMUDM": 0x05,
    "VMUDN": 0x06, "VMUDH": 0x07, "VMACF": 0x08, "VMACU": 0x09, "VRNDN": 0x0A, "VMACQ": 0x0B,
    "VMADL": 0x0C, "VMADM": 0x0D, "VMADN": 0x0E, "VMADH": 0x0F, "VADD": 0x10, "VSUB": 0x11,
    "VSUT": 0x12, "VABS": 0x13, "VADDC": 0x14, "VSUBC": 0x15, "VADDB": 0x16, "VSUBB": 0x17,
    "VACCB": 0x18, "VSUCB": 0x19, "VSAD": 0x1A, "VSAC": 0x1B, "VSUM": 0x1C, "VSAR": 0x1D,
    "VLT": 0x20, "VEQ": 0x21, "VNE": 0x22, "VGE": 0x23, "VCL": 0x24, "VCH": 0x25, "VCR": 0x26,
    "VMRG": 0x27, "VAND": 0x28, "VNAND": 0x29, "VOR": 0x2A, "VNOR": 0x2B, "VXOR": 0x2C,
    "VNXOR": 0x2D, "VRCP": 0x30, "VRCPL": 0x31, "VRCPH": 0x32, "VMOV": 0x33, "VRSQ": 0x34,
    "VRSQL": 0x35, "VRSQH": 0x36, "VNOP": 0x37, "VEXTT": 0x38, "VEXTQ": 0x39, "VEXTN": 0x3A,
    "VINST": 0x3C, "VINSQ": 0x3D, "VINSN": 0x3E, "VNULL": 0x3F,
}

# Load and store forms (the rd field of LWC2 and SWC2) and the bytes their offset counts.
LOAD_FORMS = ["LBV", "LSV", "LLV", "LDV", "LQV", "LRV", "LPV", "LUV", "LHV", "LFV", "LWV", "LTV"]
STORE_FORMS = ["SBV", "SSV", "SLV", "SDV", "SQV", "SRV", "SPV", "SUV", "SHV", "SFV", "SWV", "STV"]
OFFSET_UNITS = [1, 2, 4, 8, 16, 16, 8, 8, 16, 16, 16, 16]

NOP = 0
BREAK = 0x0000000D


class AssemblyError(ValueError):
    pass


def vector_function(name):
    if name in VECTOR_OPERATIONS:
        return VECTOR_OPERATIONS[name]
    if name.startswith("V") and name[1:].isdigit() and int(name[1:]) < 64:
        return int(name[1:])
    raise AssemblyError(f"unknown vector operation {name}")


def _field(value, bits, what):
    if not 0 <= value < (1 << bits):
        raise AssemblyError(f"{what} {value} does not fit in {bits} bits")
    return value


def vector_op(name, vd, vs, vt, e):
    return (0x4A000000 | _field(e, 4, "element") << 21 | _field(vt, 5, "vt") << 16
            | _field(vs, 5, "vs") << 11 | _field(vd, 5, "vd") << 6 | vector_function(name))


def _memory(opcode, forms, name, vt, e, base, offset_bytes):
    form = forms.index(name)
    units, rest = divmod(offset_bytes, OFFSET_UNITS[form])
    if rest or not -64 <= units < 64:
        raise AssemblyError(f"{name} cannot reach offset {offset_bytes}")
    return (opcode << 26 | _field(base, 5, "base") << 21 | _field(vt, 5, "vt") << 16 | form << 11
            | _field(e, 4, "element") << 7 | (units & 0x7F))


def load(name, vt, e, base, offset_bytes):
    return _memory(0x32, LOAD_FORMS, name, vt, e, base, offset_bytes)


def store(name, vt, e, base, offset_bytes):
    return _memory(0x3A, STORE_FORMS, name, vt, e, base, offset_bytes)


def _cop2_move(rs, rt, rd, e=0):
    return 0x48000000 | rs << 21 | _field(rt, 5, "rt") << 16 | _field(rd, 5, "rd") << 11 | _field(e, 4, "element") << 7


def mfc2(rt, vs, e):
    return _cop2_move(0, rt, vs, e)


def cfc2(rt, control):
    return _cop2_move(2, rt, control)


def mtc2(rt, vs, e):
    return _cop2_move(4, rt, vs, e)


def ctc2(rt, control):
    return _cop2_move(6, rt, control)


def _immediate(opcode, rs, rt, imm):
    return opcode << 26 | _field(rs, 5, "rs") << 21 | _field(rt, 5, "rt") << 16 | (imm & 0xFFFF)


def ori(rt, rs, imm):
    return _immediate(0x0D, rs, rt, _field(imm, 16, "immediate"))


def lui(rt, imm):
    return _immediate(0x0F, 0, rt, _field(imm, 16, "immediate"))


def addiu(rt, rs, imm):
    return _immediate(0x09, rs, rt, imm)


def sw(rt, base, offset):
    return _immediate(0x2B, base, rt, offset)


def bgtz(rs, word_offset):
    return _immediate(0x07, rs, 0, word_offset)


def load_immediate(rt, value):
    """The words that put a 32-bit value into rt."""
    value &= 0xFFFFFFFF
    if value < 0x10000:
        return [ori(rt, 0, value)]
    words = [lui(rt, value >> 16)]
    if value & 0xFFFF:
        words.append(ori(rt, rt, value & 0xFFFF))
    return words
