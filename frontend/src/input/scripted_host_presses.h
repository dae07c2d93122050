// Playing the scripted host presses from the event loop: each press whose active state
// changed sends its one change (key down or up, pad input on or off).
#pragma once

// One pass over the host presses; sends through send_host_press.
void host_presses_tick();
