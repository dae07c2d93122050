// Where the build leaves the demo ROM, its symbol listing and the graphics tasks captured
// from it, and a reader for that listing, for tests that check the renderer on the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test_support {

// build/program/demo.z64; empty when the build has no demo ROM (no MIPS cross tools).
std::filesystem::path demo_rom_path();
// build/demo/work/demo.symbols: readelf's symbol listing of the demo's ELF file.
std::filesystem::path demo_symbols_path();
// build/tests/demo_capture: the captures of the demo's graphics tasks, one file each
// (tests/support/frame_capture.h), written by the first-start build test.
std::filesystem::path demo_capture_folder();
// The capture of the run's graphics task number `task` (0 for the first): "task_<n>.bin".
std::filesystem::path demo_capture_path(uint32_t task);

// The addresses of a readelf symbol listing ("readelf -sW"), by name. Names that appear
// more than once (function-local statics of different files) are left out, so that no
// test reads the wrong one. Empty with a reason when the file cannot be read.
std::optional<std::map<std::string, uint32_t>> read_symbol_addresses(const std::filesystem::path& symbols,
                                                                     std::string& error);

} // namespace test_support
