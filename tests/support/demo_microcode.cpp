/*
 * Reads the whole ROM and the symbol listing, finds the text and data segments by their start and
 * _end symbols, and hashes each one. Addresses are checked against the boot image, turned into ROM
 * offsets, and the words brought into host order before hashing. The first step that fails ends
 * the work and leaves its reason in error. A hash taken directly from RDRAM uses the same
 * function, so the two can be compared.
 */
#include "tests/support/demo_microcode.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <xxhash.h>

#include "tests/support/demo_files.h"

namespace test_support {

namespace {

// The boot copy: 1 MiB of the ROM from 0x1000 lands at 0x80000400.
constexpr uint32_t kImageAddress = 0x80000400;
constexpr uint32_t kImageRomOffset = 0x1000;
constexpr uint32_t kBootCopySize = 0x100000;

std::optional<MicrocodeSegment> segment(const std::vector<uint8_t>& rom, const std::map<std::string, uint32_t>& symbols,
                                        const std::string& name, std::string& error) {
    const auto begin = symbols.find(name);
    const auto end = symbols.find(name + "_end");
    if (begin == symbols.end() || end == symbols.end()) {
        error = "the symbols do not name " + name + " and " + name + "_end";
        return std::nullopt;
    }
    const uint32_t address = begin->second;
    // The order of the tests matters: once end is known to be at or after address, and address at
    // or after the image start, the unsigned subtraction from end cannot wrap around.
    if (end->second < address || address < kImageAddress || end->second - kImageAddress > kBootCopySize ||
        address % 4 != 0 || (end->second - address) % 4 != 0) {
        error = name + " does not lie word-aligned in the boot image";
        return std::nullopt;
    }
    const uint32_t size = end->second - address;
    // For example, address 0x80000500 lies 0x100 into the image, which is ROM offset 0x1100.
    const size_t offset = size_t{address - kImageAddress} + kImageRomOffset;
    if (offset + size > rom.size()) {
        error = name + " lies beyond the end of the ROM";
        return std::nullopt;
    }
    // The ROM holds big-endian words; RDRAM holds each word in host order.
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; i += 4) {
        const uint8_t* b = rom.data() + offset + i;
        // The bytes 12 34 56 78 give 0x12345678 on any host, and the copy then stores them in host
        // order, as 78 56 34 12 on a little-endian machine.
        const uint32_t word = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
        std::memcpy(bytes.data() + i, &word, 4);
    }
    return MicrocodeSegment{address, size, XXH3_64bits(bytes.data(), bytes.size())};
}

} // namespace

std::optional<DemoGraphicsMicrocode> demo_graphics_microcode(const std::filesystem::path& rom_path,
                                                             const std::filesystem::path& symbols_path,
                                                             std::string& error) {
    std::ifstream in(rom_path, std::ios::binary);
    if (!in) {
        error = "cannot read " + rom_path.string();
        return std::nullopt;
    }
    const std::vector<uint8_t> rom{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::optional<std::map<std::string, uint32_t>> symbols = read_symbol_addresses(symbols_path, error);
    if (!symbols) return std::nullopt;
    std::optional<MicrocodeSegment> text = segment(rom, *symbols, "demo_gfx_ucode_text", error);
    if (!text) return std::nullopt;
    std::optional<MicrocodeSegment> data = segment(rom, *symbols, "demo_gfx_ucode_data", error);
    if (!data) return std::nullopt;
    return DemoGraphicsMicrocode{*text, *data};
}

uint64_t rdram_segment_hash(const uint8_t* rdram, uint32_t address, uint32_t size) {
    // The mask drops the top three address bits, so 0x80000400 and 0xA0000400 both mean offset
    // 0x400. The caller must keep the range inside the RDRAM block.
    return XXH3_64bits(rdram + (address & 0x1FFFFFFFu), size);
}

} // namespace test_support
