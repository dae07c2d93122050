// Event registration, RSP task submission and the video interface as the game sets it.
#pragma once

#include <cstdint>

namespace guestos {

void set_event_message(uint32_t event, uint32_t queue, uint32_t message);
void submit_rsp_task(uint8_t* rdram, uint32_t task);
void vi_set_mode(uint8_t* rdram, uint32_t mode);
void vi_set_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
void vi_swap_buffer(uint32_t framebuffer);
void vi_black(uint32_t active);
void vi_set_special_features(uint32_t features);

} // namespace guestos
