// The fields of a guest thread record (libultra OSThread in guest memory) that the
// scheduler reads and writes, and nothing else.
#pragma once

#include <cstdint>

#include "guestos/src/rdram.h"

namespace guestos {

struct UltraThreadContext;

namespace thread_record {

constexpr uint32_t kNext = 0x00;     // u32: next thread in the queue that holds this one
constexpr uint32_t kPriority = 0x04; // s32: larger runs first
constexpr uint32_t kQueue = 0x08;    // u32: queue name holding the thread (0 = none)
constexpr uint32_t kState = 0x10;    // u16: 0 until started, 1 afterwards
constexpr uint32_t kId = 0x14;       // s32
constexpr uint32_t kContext = 0x20;  // 8 bytes, host order: the UltraThreadContext, 0 once ended
constexpr uint32_t kStack = 0x28;    // u32: stack pointer for the entry call

} // namespace thread_record

// Queue name of the ready queue (all other names are guest addresses of head words).
constexpr uint32_t kReadyQueue = 0xFFFFFFFFu;

inline uint32_t thread_next(const uint8_t* rdram, uint32_t t) { return load_u32(rdram, t + thread_record::kNext); }
inline void set_thread_next(uint8_t* rdram, uint32_t t, uint32_t next) { store_u32(rdram, t + thread_record::kNext, next); }
inline int32_t thread_priority(const uint8_t* rdram, uint32_t t) { return load_s32(rdram, t + thread_record::kPriority); }
inline void set_thread_priority_word(uint8_t* rdram, uint32_t t, int32_t p) {
    store_u32(rdram, t + thread_record::kPriority, static_cast<uint32_t>(p));
}
inline uint32_t thread_queue_of(const uint8_t* rdram, uint32_t t) { return load_u32(rdram, t + thread_record::kQueue); }
inline void set_thread_queue_of(uint8_t* rdram, uint32_t t, uint32_t queue) { store_u32(rdram, t + thread_record::kQueue, queue); }
inline uint16_t thread_state(const uint8_t* rdram, uint32_t t) { return load_u16(rdram, t + thread_record::kState); }
inline void set_thread_state(uint8_t* rdram, uint32_t t, uint16_t state) { store_u16(rdram, t + thread_record::kState, state); }
inline int32_t thread_id(const uint8_t* rdram, uint32_t t) { return load_s32(rdram, t + thread_record::kId); }

inline UltraThreadContext* thread_context(const uint8_t* rdram, uint32_t t) {
    return reinterpret_cast<UltraThreadContext*>(static_cast<uintptr_t>(load_host_u64(rdram, t + thread_record::kContext)));
}
inline void set_thread_context(uint8_t* rdram, uint32_t t, UltraThreadContext* context) {
    store_host_u64(rdram, t + thread_record::kContext, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context)));
}

} // namespace guestos
