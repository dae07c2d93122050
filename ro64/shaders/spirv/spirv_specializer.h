#pragma once

// Specializes a parsed SPIR-V module: its specialization constants become ordinary constants, the
// integer and boolean arithmetic on them is folded, branches on folded conditions become
// unconditional, and the code that can no longer run or be used is removed.

#include <cstdint>
#include <vector>

#include "ro64/shaders/spirv/spirv_shader.h"

namespace RO64 {

class SpirvSpecializer {
public:
    struct SpecConstant {
        uint32_t specId = 0;
        std::vector<uint32_t> values;  // the constant's value words
    };

    // Writes the specialized module into outWords. Constants whose SpecId the module does not
    // declare are ignored. Any number of threads may run at once on one shader: the working state
    // is per thread, and after the first runs on a thread no memory is allocated unless a larger
    // module comes. False, with one line on standard error, when the module cannot be
    // specialized; outWords then holds a partly processed copy.
    static bool run(const SpirvShader& shader, const SpecConstant* constants, uint32_t constantCount,
                    std::vector<uint32_t>& outWords, bool removeDeadCode);
};

} // namespace RO64
