// Queues of guest threads: singly linked through each record's next field, headed by
// one 32-bit word. The ready queue's head is a runtime word (name 0xFFFFFFFF); every
// other queue is named by the guest address of its head word. Kept in priority order,
// the most recently inserted first among equals.
#pragma once

#include <cstdint>

namespace guestos {

void thread_queue_insert(uint8_t* rdram, uint32_t queue, uint32_t t);
// false when `t` is not in the queue (or the name is 0); `t`'s own fields are unchanged.
bool thread_queue_remove(uint8_t* rdram, uint32_t queue, uint32_t t);
// The first thread (its queue field cleared), or 0 when empty.
uint32_t thread_queue_pop(uint8_t* rdram, uint32_t queue);
uint32_t thread_queue_peek(const uint8_t* rdram, uint32_t queue);
bool thread_queue_empty(const uint8_t* rdram, uint32_t queue);

} // namespace guestos
