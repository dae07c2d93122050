/*
 * Turns scripted presses into the input that a real keyboard or pad would give. Each pass compares
 * a press's time window with its clock and sends a change only when the press starts or ends. Keys
 * become SDL events, while pad presses set values on the joysticks that attach_virtual_pads
 * returned, so that list must be passed on to each pass.
 */
#include "frontend/src/scripted_host_presses.h"

#include "frontend/src/injected_keys.h"
#include "frontend/src/player_pads.h"
#include "frontend/src/scripted_input.h"

#include <cstdio>

namespace {

void send_key(int code, bool pressed, Uint32 window_id) {
    const SDL_Scancode scancode = scancode_for_virtual_key(code);
    if (scancode == SDL_SCANCODE_UNKNOWN) return;
    set_injected_key(scancode, pressed);
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = window_id;
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&event);
}

void send_pad(const ScriptedHostPress& press, bool pressed, const std::vector<SDL_Joystick*>& pads) {
    // press.pad is a zero-based index into the pads that were opened; a press for a pad outside
    // the list is dropped.
    if (press.pad < 0 || static_cast<size_t>(press.pad) >= pads.size()) return;
    SDL_Joystick* pad = pads[press.pad];
    if (press.kind == 1) {
        SDL_JoystickSetVirtualButton(pad, press.code, pressed ? 1 : 0);
    } else {
        // Kind 2 pushes the axis fully positive and the remaining kinds fully negative; a release
        // returns it to the centre. SDL applies the value at its next joystick update.
        const Sint16 value = !pressed ? 0 : press.kind == 2 ? 32767 : -32768;
        SDL_JoystickSetVirtualAxis(pad, press.code, value);
    }
}

} // namespace

SDL_Scancode scancode_for_virtual_key(int code) {
    switch (code) {
    case 13: return SDL_SCANCODE_RETURN;
    case 37: return SDL_SCANCODE_LEFT;
    case 38: return SDL_SCANCODE_UP;
    case 39: return SDL_SCANCODE_RIGHT;
    case 40: return SDL_SCANCODE_DOWN;
    case 160: return SDL_SCANCODE_LSHIFT;
    case 32: return SDL_SCANCODE_SPACE;
    case 121: return SDL_SCANCODE_F10;
    case 122: return SDL_SCANCODE_F11;
    case 112: return SDL_SCANCODE_F1;
    case 27: return SDL_SCANCODE_ESCAPE;
    case 33: return SDL_SCANCODE_PAGEUP;
    case 34: return SDL_SCANCODE_PAGEDOWN;
    default: break;
    }
    // SDL numbers its letter scancodes in alphabetical order: 'C' is 67, so 67 - 65 = 2 steps past
    // A.
    if (code >= 'A' && code <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (code - 'A'));
    if (code >= '1' && code <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (code - '1'));
    // SDL places 0 after 9, so it cannot share the offset used for 1 to 9.
    if (code == '0') return SDL_SCANCODE_0;
    return SDL_SCANCODE_UNKNOWN;
}

void play_scripted_host_presses(const std::vector<SDL_Joystick*>& virtual_pads, Uint32 window_id) {
    for (ScriptedHostPress& press : scripted_host_presses()) {
        const double now = press_clock(press.unit, press.mode, press.occurrence);
        // The window includes its start but not its end: a start of 100 is active from 100 up to,
        // but not including, 112.
        const bool pressed = now >= press.start && now < press.start + 12.0;
        if (pressed == press.active) continue;
        // Recording the new state keeps later passes from sending the same change again.
        press.active = pressed;
        if (press.kind == 0)
            send_key(press.code, pressed, window_id);
        else
            send_pad(press, pressed, virtual_pads);
    }
}

std::vector<SDL_Joystick*> attach_virtual_pads(int count) {
    std::vector<SDL_Joystick*> pads;
    for (int n = 1; n <= count; ++n) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
        SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        std::fprintf(stderr, "VIRTUAL PAD %d index=%d %s\n", n, index, joystick ? "attached" : SDL_GetError());
        if (!joystick) continue;
        pads.push_back(joystick);
        // The device is opened again as a game controller for its player slot; the joystick handle
        // is kept because the virtual button and axis calls need it.
        open_gamepad(index);
    }
    return pads;
}
