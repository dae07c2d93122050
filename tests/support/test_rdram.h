// Guest memory for tests: the program's own reservation, with access helpers written
// from the byte-order rule (words in host order, a byte at offset ^ 3, a halfword at
// offset ^ 2), kept apart from the runtime's helpers so tests check them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <kestrune/recomp.h>

namespace test_support {

class TestRdram {
public:
    TestRdram();
    ~TestRdram();
    TestRdram(const TestRdram&) = delete;
    TestRdram& operator=(const TestRdram&) = delete;

    uint8_t* base() const { return base_; }

    uint32_t read32(uint32_t address) const;
    void write32(uint32_t address, uint32_t value);
    uint16_t read16(uint32_t address) const;
    void write16(uint32_t address, uint16_t value);
    uint8_t read8(uint32_t address) const;
    void write8(uint32_t address, uint8_t value);
    // Writes bytes in guest order from `address` on (as a big-endian image reads).
    void write_bytes(uint32_t address, std::initializer_list<uint8_t> bytes);
    std::vector<uint8_t> read_bytes(uint32_t address, size_t count) const;

private:
    static uint32_t offset(uint32_t address) { return address & 0x1FFFFFFFu; }
    uint8_t* base_ = nullptr;
};

} // namespace test_support
