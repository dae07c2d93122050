/*
 * Gives tests typed access to guest memory: the accessors mask a guest address down to an offset
 * from base_ and copy the value there. Words keep host order, while halfwords and bytes have their
 * low address bits flipped first. TestRdram reserves the block on construction and releases it on
 * destruction.
 */
#include "tests/support/test_rdram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/guest_memory.h"

namespace test_support {

TestRdram::TestRdram() : GuestView(nullptr) {
    platform::GuestMemory memory = platform::reserve_guest_memory();
    if (memory.base == nullptr) {
        std::fprintf(stderr, "test guest memory: %s\n", memory.error.c_str());
        std::abort();
    }
    // Set only after the null check, so the accessors and the destructor never see a failed
    // reservation.
    base_ = memory.base;
}

TestRdram::~TestRdram() { platform::release_guest_memory(base_); }

uint32_t GuestView::read32(uint32_t address) const {
    uint32_t v;
    std::memcpy(&v, base_ + offset(address), 4);
    return v;
}

void GuestView::write32(uint32_t address, uint32_t value) { std::memcpy(base_ + offset(address), &value, 4); }

uint16_t GuestView::read16(uint32_t address) const {
    uint16_t v;
    // With 0x80001000, the flip gives 0x80001002 and the mask leaves offset 0x1002.
    std::memcpy(&v, base_ + offset(address ^ 2u), 2);
    return v;
}

void GuestView::write16(uint32_t address, uint16_t value) { std::memcpy(base_ + offset(address ^ 2u), &value, 2); }

uint8_t GuestView::read8(uint32_t address) const { return base_[offset(address ^ 3u)]; }

void GuestView::write8(uint32_t address, uint8_t value) { base_[offset(address ^ 3u)] = value; }

void GuestView::write_bytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) {
        // Goes byte by byte because neighbouring guest bytes run backwards within a host word:
        // 0x80001000 lands at offset 0x1003, 0x80001001 at 0x1002.
        write8(address++, b);
    }
}

std::vector<uint8_t> GuestView::read_bytes(uint32_t address, size_t count) const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(read8(address + static_cast<uint32_t>(i)));
    }
    return out;
}

} // namespace test_support
