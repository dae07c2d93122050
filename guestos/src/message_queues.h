// libultra message queues in guest memory.
#pragma once

#include <cstdint>

namespace guestos {

void create_mesg_queue(uint8_t* rdram, uint32_t mq, uint32_t message_array, int32_t capacity);
// 0 when the message went in, -1 when the queue was full and the call did not block.
int32_t send_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t flag);
int32_t jam_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg, uint32_t flag);
// 0 when a message was taken, -1 when the queue was empty and the call did not block.
int32_t recv_mesg(uint8_t* rdram, uint32_t mq, uint32_t msg_out, uint32_t flag);

} // namespace guestos
