/*
 * Packs byte runs end to end in one vector and keeps a record of where each lies. Data goes in
 * through append and comes back through find and then data. Records hold offsets and so outlive a
 * growth of the vector; spans from data point into it and do not.
 */
#include "ro64/hle/framebuffers/growable_byte_buffer.h"

#include <cstring>

namespace RO64 {

bool GrowableByteBuffer::append(uint32_t sequence, uint32_t address, const uint8_t* source, uint32_t length) {
    const uint64_t newUsed = uint64_t(used) + length;
    if (newUsed > UINT32_MAX) {
        return false;
    }
    if (bytes.size() < newUsed) {
        bytes.resize(size_t(newUsed + newUsed / 2), 0);
    }
    if (length != 0) {
        std::memcpy(bytes.data() + used, source, length);
    }
    recordList.push_back({sequence, address, used, length});
    used = uint32_t(newUsed);
    return true;
}

std::optional<GrowableByteBuffer::Record> GrowableByteBuffer::find(uint32_t sequence, uint32_t address) const {
    // Newest first, so that the later append wins when several records fit.
    for (auto it = recordList.rbegin(); it != recordList.rend(); ++it) {
        if (it->address == address && it->sequence <= sequence) {
            return *it;
        }
    }
    return std::nullopt;
}

std::span<const uint8_t> GrowableByteBuffer::data(const Record& record) const {
    return std::span<const uint8_t>(bytes).subspan(record.offset, record.length);
}

void GrowableByteBuffer::clear() {
    used = 0;
    recordList.clear();
}

void GrowableByteBuffer::releaseStorageAbove(uint64_t limit) {
    clear();
    if (bytes.size() > limit) {
        // A vector's clear() keeps its capacity; swapping with an empty one frees it.
        std::vector<uint8_t>().swap(bytes);
    }
    if (recordList.capacity() * sizeof(Record) > limit) {
        std::vector<Record>().swap(recordList);
    }
}

} // namespace RO64
