// One run of the recompiler: configuration in, generated sources out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/guestrecomp/src/code_image.h"
#include "kit/guestrecomp/src/function_translator.h"
#include "kit/guestrecomp/src/recomp_config.h"

namespace guestrecomp {

struct RecompSummary {
    uint64_t functions = 0;
    uint64_t instructions = 0;
    uint64_t files = 0;
    std::vector<std::string> notes;
};

// Guest instructions per generated funcs_N.c file, roughly: enough files for a parallel
// compile to share, few enough that each compiler process has real work.
constexpr uint64_t instructions_per_file = 4000;

// Everything the output needs, translated but not yet written.
struct TranslatedProgram {
    std::vector<std::pair<const GuestFunction*, TranslatedFunction>> functions;  // in address order
    const GuestFunction* entry = nullptr;
    std::string rom_sha256;
    RecompSummary summary;
};

TranslatedProgram translate_program(const CodeImage& image, const RecompConfig& config);
// Returns the number of funcs_N.c files written.
uint64_t write_program(const CodeImage& image, const RecompConfig& config, const TranslatedProgram& program);

// The whole run; throws RecompError.
RecompSummary run_guest_recomp(const std::filesystem::path& config_file);

std::vector<uint8_t> read_rom_image(const std::filesystem::path& file);
std::string sha256_hex(const std::vector<uint8_t>& bytes);

}  // namespace guestrecomp
