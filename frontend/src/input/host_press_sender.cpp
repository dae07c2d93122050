/*
 * Turns a scripted press or release into SDL input. A key is translated to a scancode, then noted
 * in the injected-key table and pushed as an event; a pad press sets a button or axis of one
 * virtual joystick. A release needs its own call with the same kind and code, since nothing here
 * times a press.
 */
#include "frontend/src/input/host_press_sender.h"

#include "frontend/src/input/held_keys.h"
#include "frontend/src/input/host_services.h"

std::vector<SDL_Joystick*> virtual_pads;

SDL_Scancode scancode_for_virtual_key(int vk) {
    // SDL's letters run in order from A, so 'C' (67) gives offset 2 and SDL_SCANCODE_C.
    if (vk >= 'A' && vk <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
    // SDL places 0 after 9, so it cannot share the offset sum used for 1 to 9.
    if (vk == '0') return SDL_SCANCODE_0;
    if (vk >= '1' && vk <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
    switch (vk) {
    case 13: return SDL_SCANCODE_RETURN;
    case 27: return SDL_SCANCODE_ESCAPE;
    case 32: return SDL_SCANCODE_SPACE;
    case 33: return SDL_SCANCODE_PAGEUP;
    case 34: return SDL_SCANCODE_PAGEDOWN;
    case 37: return SDL_SCANCODE_LEFT;
    case 38: return SDL_SCANCODE_UP;
    case 39: return SDL_SCANCODE_RIGHT;
    case 40: return SDL_SCANCODE_DOWN;
    case 112: return SDL_SCANCODE_F1;
    case 113: return SDL_SCANCODE_F2;
    case 114: return SDL_SCANCODE_F3;
    case 115: return SDL_SCANCODE_F4;
    case 121: return SDL_SCANCODE_F10;
    case 122: return SDL_SCANCODE_F11;
    case 160: return SDL_SCANCODE_LSHIFT;
    default: return SDL_SCANCODE_UNKNOWN;
    }
}

void send_host_press(int kind, int code, int pad, bool pressed) {
    if (kind == 0) {
        const SDL_Scancode scancode = scancode_for_virtual_key(code);
        if (scancode == SDL_SCANCODE_UNKNOWN) return;
        // Noted before the event is queued, so whoever handles the event already finds the key
        // held.
        set_injected_key(scancode, pressed);
        SDL_Event event{};
        event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.timestamp = SDL_GetTicks();
        event.key.windowID = host_game_window_id();
        event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        SDL_PushEvent(&event);
        return;
    }
    if (pad < 0 || pad >= static_cast<int>(virtual_pads.size())) return;
    SDL_Joystick* joystick = virtual_pads[static_cast<size_t>(pad)];
    if (kind == 1) {
        SDL_JoystickSetVirtualButton(joystick, code, pressed ? 1 : 0);
    } else if (kind == 2 || kind == 3) {
        // A release centres the axis, whichever direction was pressed.
        const Sint16 value = !pressed ? 0 : kind == 2 ? 32767 : -32768;
        SDL_JoystickSetVirtualAxis(joystick, code, value);
    }
}
