// The demo's graphics microcode as the renderer's microcode detection sees it: its text
// and data segments, hashed as they lie in the program's RDRAM, from the built ROM and its
// symbols, so that a test can check the detection database's row for the demo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// One segment: its guest address, its size in bytes and the XXH3-64 (seed 0) of those
// bytes with every 32-bit word in host byte order, as RDRAM holds them.
struct MicrocodeSegment {
    uint32_t address = 0;
    uint32_t size = 0;
    uint64_t hash = 0;
};

struct DemoGraphicsMicrocode {
    MicrocodeSegment text; // demo_gfx_ucode_text to demo_gfx_ucode_text_end
    MicrocodeSegment data; // demo_gfx_ucode_data to demo_gfx_ucode_data_end
};

// The segments as the boot copy puts them in RDRAM (the image at ROM 0x1000 loaded at
// 0x80000400). Empty with a reason when a file cannot be read or the symbols do not place
// both segments, word-aligned, inside the ROM's boot image.
std::optional<DemoGraphicsMicrocode> demo_graphics_microcode(const std::filesystem::path& rom,
                                                             const std::filesystem::path& symbols,
                                                             std::string& error);

// XXH3-64 (seed 0) of `size` bytes of guest memory at guest `address`, as RDRAM holds them.
uint64_t rdram_segment_hash(const uint8_t* rdram, uint32_t address, uint32_t size);

} // namespace test_support
