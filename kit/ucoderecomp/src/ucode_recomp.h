// UcodeRecomp: translates RSP microcode into one C++ function that rsp_run_task calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ucoderecomp {

struct UcodeConfig {
    std::filesystem::path rom_file;
    std::filesystem::path output_file;
    uint32_t text_offset = 0;   // ROM offset of the microcode's text
    uint32_t text_size = 0;     // bytes
    uint32_t text_address = 0;  // IMEM address the text runs at (0x000-0xFFF)
    uint32_t entry_address = 0;
    std::string function_name = "kestrune_audio_ucode";
    std::vector<uint32_t> extra_targets;  // IMEM addresses reached only through JR
};

// Reads the configuration; relative paths are taken from its folder. Throws
// guestrecomp::RecompError.
UcodeConfig load_ucode_config(const std::filesystem::path& file);

struct UcodeResult {
    std::string code;
    uint64_t instructions = 0;
};

// Translates the words of the text (big-endian, from the ROM) into C++.
UcodeResult translate_ucode(const UcodeConfig& config, const std::vector<uint32_t>& words);

// The whole run: read, translate, write. Returns the number of instructions translated.
uint64_t run_ucode_recomp(const std::filesystem::path& config_file);

}  // namespace ucoderecomp
