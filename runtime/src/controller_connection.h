// Whether a controller sits on a port, as the registered input callbacks report it.
#pragma once

namespace runtime {

// True when InputCallbacks::get_connected_device_info is registered and the low 32 bits
// of its answer for the channel are not 0.
bool input_is_connected(int channel);

} // namespace runtime
