/*
 * Compares each press's clock with its window, from start up to but not including start + 12, and
 * sends a change only when the result differs from the stored active flag.
 */
#include "frontend/src/input/scripted_host_presses.h"

#include "frontend/src/input/host_press_sender.h"
#include "frontend/src/input/scripted_input.h"

void host_presses_tick() {
    for (ScriptedHostPress& press : scripted_host_presses()) {
        const double now = press_clock(press.unit, press.mode, press.occurrence);
        const bool pressed = now >= press.start && now < press.start + 12.0;
        if (pressed == press.active) continue;
        press.active = pressed;
        send_host_press(press.kind, press.code, press.pad, pressed);
    }
}
