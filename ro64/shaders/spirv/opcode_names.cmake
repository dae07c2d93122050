# Writes the SPIR-V opcode name table from the SPIR-V grammar, at build time: the headers give
# the opcode numbers but no way to name them, and the parser's messages name opcodes.
# Usage: cmake -DGRAMMAR=spirv.core.grammar.json -DOUTPUT=file.cpp -P opcode_names.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${GRAMMAR} lines REGEX "\"(opname|opcode)\"[ \t]*:")
set(name "")
set(entries "")
set(seen "")
foreach(line IN LISTS lines)
  if(line MATCHES "\"opname\"[ \t]*:[ \t]*\"([A-Za-z0-9_]+)\"")
    set(name ${CMAKE_MATCH_1})
  elseif(line MATCHES "\"opcode\"[ \t]*:[ \t]*([0-9]+)" AND NOT name STREQUAL "")
    set(code ${CMAKE_MATCH_1})
    # Aliases share a number; the first name listed is the one the headers use.
    if(NOT code IN_LIST seen)
      list(APPEND seen ${code})
      list(APPEND entries "${code}:${name}")
    endif()
    set(name "")
  endif()
endforeach()
list(LENGTH entries count)
if(count LESS 300)
  message(FATAL_ERROR "${GRAMMAR}: found only ${count} opcodes")
endif()
list(SORT entries COMPARE NATURAL)
set(rows "")
foreach(entry IN LISTS entries)
  string(REPLACE ":" ";" pair ${entry})
  list(GET pair 0 code)
  list(GET pair 1 name)
  string(APPEND rows "    {${code}, \"${name}\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${GRAMMAR}; do not edit.
#include \"ro64/shaders/spirv/spirv_opcode_name.h\"

#include <algorithm>
#include <iterator>

namespace RO64 {

namespace {
struct OpcodeName {
    uint32_t opcode;
    const char* name;
};
constexpr OpcodeName opcodeNames[] = {
${rows}};
} // namespace

const char* spirvOpcodeName(uint32_t opcode) {
    const auto found = std::lower_bound(std::begin(opcodeNames), std::end(opcodeNames), opcode,
                                        [](const OpcodeName& entry, uint32_t value) { return entry.opcode < value; });
    return (found != std::end(opcodeNames) && found->opcode == opcode) ? found->name : nullptr;
}

} // namespace RO64
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
