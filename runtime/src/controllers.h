// The libultra controller calls, answered from the registered input callbacks.
#pragma once

#include <cstdint>

namespace runtime {

void cont_init(uint8_t* rdram, uint32_t bit_pattern, uint32_t status_array);
void cont_start_read_data(uint8_t* rdram);
void cont_get_read_data(uint8_t* rdram, uint32_t pad_array);

} // namespace runtime
