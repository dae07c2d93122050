// Guest memory for tests: access helpers written from the byte-order rule (words in host
// order, a byte at offset ^ 3, a halfword at offset ^ 2), kept apart from the runtime's
// helpers so tests check them, over any block or over the program's own reservation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <kestrune/recomp.h>

namespace test_support {

// The byte-order rules over a block of guest memory that the caller owns, for tests that
// hand guest memory of their own size to the code under test.
class GuestView {
public:
    explicit GuestView(uint8_t* base) : base_(base) {}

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

protected:
    static uint32_t offset(uint32_t address) { return address & 0x1FFFFFFFu; }
    uint8_t* base_ = nullptr;
};

// The program's own reservation.
class TestRdram : public GuestView {
public:
    TestRdram();
    ~TestRdram();
    TestRdram(const TestRdram&) = delete;
    TestRdram& operator=(const TestRdram&) = delete;
};

} // namespace test_support
