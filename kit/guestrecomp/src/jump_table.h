// Jump tables: a JR through a register loaded from a table of code addresses, and how many
// entries the table has.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/guestrecomp/src/code_image.h"
#include "kit/guestrecomp/src/mips_instruction.h"

namespace guestrecomp {

// The instructions of one function, by address.
struct FunctionWords {
    uint32_t start = 0;
    const std::vector<MipsInstruction>* words = nullptr;

    uint32_t end() const { return start + 4 * static_cast<uint32_t>(words->size()); }
    bool inside(uint32_t a) const { return a >= start && a < end(); }
    const MipsInstruction& at(uint32_t a) const { return (*words)[(a - start) / 4]; }
};

struct JumpTable {
    uint32_t address = 0;            // of entry 0
    std::vector<uint32_t> targets;   // one per entry, in table order
    bool bound_proven = false;       // the entry count comes from the code, not from a scan
};

// The general register an instruction writes, 0 when none.
uint32_t written_register(const MipsInstruction& i);

// The table of the JR at `jr`, or nothing when the JR is not a table jump. The entry count
// is the one the code guarantees: a compare of the table's own index register against a
// constant that guards the jump, or the range that a mask (and shift) gives the index.
// When neither proves it, every entry from the start of the table that points into the
// function is taken, so that no reachable case is dropped. Throws RecompError when a
// proven entry points outside the function.
std::optional<JumpTable> find_jump_table(const CodeImage& image, const FunctionWords& fn, uint32_t jr,
                                         const std::string& function_name);

}  // namespace guestrecomp
