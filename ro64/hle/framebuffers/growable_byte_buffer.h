// RAM snapshots of framebuffers, one buffer per workload: byte runs appended under a
// sequence number (the framebuffer pair they were taken before) and an RDRAM address, so that
// a later pass can find the bytes a framebuffer held at a given point of the frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace RO64 {

class GrowableByteBuffer {
public:
    struct Record {
        uint32_t sequence = 0;
        uint32_t address = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    // Appends a copy of the bytes. The storage grows by half again when it runs out, and
    // keeps its size across `clear`. False, appending nothing, when the buffer would pass
    // 4 GiB.
    bool append(uint32_t sequence, uint32_t address, const uint8_t* source, uint32_t length);
    // The last record of the address whose sequence is not above `sequence`.
    std::optional<Record> find(uint32_t sequence, uint32_t address) const;
    std::span<const uint8_t> data(const Record& record) const;
    void clear();
    // Clears, and gives the storage back when it holds more than `bytes`.
    void releaseStorageAbove(uint64_t bytes);

    uint32_t usedBytes() const { return used; }
    size_t capacity() const { return bytes.size(); }
    const std::vector<Record>& records() const { return recordList; }

private:
    uint32_t used = 0;
    std::vector<uint8_t> bytes;
    std::vector<Record> recordList;
};

} // namespace RO64
