#pragma once

// Reading SPIR-V modules in tests: their instructions, the constants they keep, and spirv-val's
// verdict on them.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ro64/shaders/spirv/spirv_instruction.h"
#include "ro64/shaders/spirv/spirv_shader.h"

namespace RO64::test {

// The module's instructions after its header, each as its words.
std::vector<std::vector<uint32_t>> spirvInstructions(std::span<const uint32_t> words);

// The instructions with this opcode.
std::vector<std::vector<uint32_t>> instructionsOf(std::span<const uint32_t> words, spv::Op opcode);

// True when the module keeps a 32-bit OpConstant of this value.
bool hasConstant(std::span<const uint32_t> words, uint32_t value);

// Empty when spirv-val (for Vulkan 1.1) accepts the module, else its messages.
std::string validateSpirv(std::span<const uint32_t> words);

// Parses an embedded module; the test fails when the parser refuses it.
void parseModule(SpirvShader& shader, std::span<const uint32_t> words);

} // namespace RO64::test
