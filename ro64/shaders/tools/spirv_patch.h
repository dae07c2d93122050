#pragma once

// The shader build step's SPIR-V patch: what glslang cannot express from HLSL, added to its output.
// - dual source: the pixel output at location 1 becomes the second source of location 0 (Index 1),
//   since glslang ignores the index attribute;
// - non-uniform sets: every access into the texture arrays of the given descriptor sets is marked
//   NonUniform, since glslang has no NonUniformResourceIndex.

#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

struct SpirvPatchOptions {
    bool dualSource = false;
    std::vector<uint32_t> nonUniformSets;
};

// Patches the module in place. Empty on success, else what stood in the way.
std::string patchSpirv(std::vector<uint32_t>& words, const SpirvPatchOptions& options);

} // namespace RO64
