// Putting one message into a guest queue (libultra OSMesgQueue in guest memory).
#pragma once

#include <cstdint>

namespace guestos {

namespace mesg_queue {
constexpr uint32_t kReceiveWaiters = 0x00; // head of the threads waiting for a message
constexpr uint32_t kSendWaiters = 0x04;    // head of the threads waiting for room
constexpr uint32_t kCount = 0x08;          // s32: valid messages
constexpr uint32_t kFirst = 0x0C;          // s32: index of the first valid message
constexpr uint32_t kCapacity = 0x10;       // s32: message slots
constexpr uint32_t kMessages = 0x14;       // u32: guest address of the message array
} // namespace mesg_queue

// Stores the message (at the front when `jam`) and wakes the first receiver. When the
// queue is full it waits for room when `block`, else returns false.
bool deliver_message(uint8_t* rdram, uint32_t mq, uint32_t msg, bool jam, bool block);

} // namespace guestos
