/*
 * Treats a port without a callback as empty, and ignores the answer's high 32 bits.
 */
#include "runtime/src/controller_connection.h"

#include <cstdint>

#include "guestos/src/callbacks.h"

namespace runtime {

bool input_is_connected(int channel) {
    const auto info = guestos::input_callbacks().get_connected_device_info;
    return info != nullptr && static_cast<uint32_t>(info(channel)) != 0;
}

} // namespace runtime
