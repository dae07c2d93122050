// A read-mostly hash map from u32 guest addresses to host function pointers: one flat
// array with open addressing and linear probing, at most half full. A lookup is a
// multiply, a shift and a short probe over adjacent slots; no lock, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <kestrune/recomp.h>

namespace guestos {

class FlatAddressMap {
public:
    // Empties the map and makes room for at least `count` entries.
    void reset(size_t count) {
        size_t capacity = 16;
        while (capacity < count * 2) {
            capacity *= 2;
        }
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1) {
            --shift_;
        }
        size_ = 0;
    }

    // Maps `key` to `func` (not null), replacing an earlier entry with the same key.
    void insert(uint32_t key, recomp_func_t func) {
        if (slots_.empty() || (size_ + 1) * 2 > slots_.size()) {
            grow();
        }
        size_t i = index_of(key);
        while (slots_[i].func != nullptr && slots_[i].key != key) {
            i = (i + 1) & mask_;
        }
        if (slots_[i].func == nullptr) {
            ++size_;
        }
        slots_[i] = Slot{key, func};
    }

    recomp_func_t find(uint32_t key) const {
        if (slots_.empty()) {
            return nullptr;
        }
        const Slot* slots = slots_.data();
        size_t i = index_of(key);
        while (true) {
            const Slot& slot = slots[i];
            if (slot.key == key && slot.func != nullptr) {
                return slot.func;
            }
            if (slot.func == nullptr) {
                return nullptr;
            }
            i = (i + 1) & mask_;
        }
    }

    size_t size() const { return size_; }

private:
    struct Slot {
        uint32_t key = 0;
        recomp_func_t func = nullptr;
    };

    size_t index_of(uint32_t key) const {
        // Fibonacci hashing: guest function addresses are multiples of 4 and clustered.
        return static_cast<size_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        reset(old.empty() ? 8 : old.size());
        for (const Slot& slot : old) {
            if (slot.func != nullptr) {
                insert(slot.key, slot.func);
            }
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 64;
    size_t size_ = 0;
};

} // namespace guestos
