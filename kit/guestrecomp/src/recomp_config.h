// The recompiler's inputs: full.toml (where everything is), the symbols file (sections and
// their functions) and the patches (ignored functions and hook texts).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace guestrecomp {

struct GuestFunction {
    std::string name;
    uint32_t vram = 0;
    uint32_t size = 0;
};

struct Section {
    std::string name;
    uint32_t rom = 0;
    uint32_t vram = 0;
    uint32_t size = 0;
    std::vector<GuestFunction> functions;  // ascending by vram
};

struct Hook {
    std::string func;
    uint32_t before_vram = 0;
    std::string text;
};

struct RecompConfig {
    std::filesystem::path symbols_file;
    std::filesystem::path rom_file;
    std::filesystem::path output_dir;
    std::string include_text;              // put at the top of every generated source
    std::optional<uint32_t> entrypoint;    // default: the boot address in the ROM header
    std::vector<Section> sections;
    std::set<std::string> ignored;
    std::vector<Hook> hooks;
};

// Reads full.toml and the files it names. Relative paths are taken from the folder that
// holds full.toml. Throws RecompError with a message naming the file and the problem.
RecompConfig load_recomp_config(const std::filesystem::path& config_file);

// Parsers of the single texts, for callers that hold them in memory.
std::vector<Section> parse_symbols(const std::string& text, const std::string& origin);
void parse_patches(const std::string& text, const std::string& origin, RecompConfig& config);

bool is_c_identifier(const std::string& name);

}  // namespace guestrecomp
