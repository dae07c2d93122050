"""An RSP test program in the making: its instruction words, its DMEM image with a
first-fit allocator, and the checks on the DMEM that the program leaves."""

import rsp_assembler as asm

IMEM_WORDS = 1024
# The scalar register that addresses vectors beyond the reach of an offset from r0; the
# cases' own registers are 0-23.
ADDRESS = 25


class ProgramFull(Exception):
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

    def allocate(self, size, align=16):
        for address in range(0, 4096 - size + 1, align):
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
        address = self.allocate(4, 4)
        self.emit(asm.sw(reg, 0, address))
        return address

    def check(self, case, what, address, expected, mask=None):
        self.checks.append((case, what, address, bytes(expected), bytes(mask) if mask else b"\xff" * len(expected)))
