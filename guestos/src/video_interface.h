// The process-wide video-interface state that the guest's VI calls write and the VI
// Thread advances at each retrace.
#pragma once

#include "guestos/src/vi_state.h"

namespace guestos {

// The events mutex must be held.
ViModel& vi_model_locked();

} // namespace guestos
