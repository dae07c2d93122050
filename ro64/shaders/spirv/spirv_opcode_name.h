#pragma once

// SPIR-V opcode names, for messages about a module; the table is generated from the SPIR-V grammar.

#include <cstdint>

namespace RO64 {

// The opcode's name ("OpTypeInt"), or null for a number the grammar does not know.
const char* spirvOpcodeName(uint32_t opcode);

} // namespace RO64
