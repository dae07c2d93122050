/*
 * Creates SDL virtual controllers one at a time; a pad that cannot be attached or opened is logged
 * with SDL's error and skipped, and the loop still tries the rest.
 */
#include "frontend/src/input/virtual_pad_attach.h"

#include "frontend/src/input/host_press_sender.h"

#include <SDL.h>

#include <cstdio>

void attach_virtual_pads(int count, void (*open_gamepad)(int device_index)) {
    for (int n = 1; n <= count; ++n) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
        SDL_Joystick* joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        std::fprintf(stderr, "VIRTUAL PAD %d index=%d %s\n", n, index, joystick ? "attached" : SDL_GetError());
        if (!joystick) continue;
        virtual_pads.push_back(joystick);
        if (open_gamepad) open_gamepad(index);
    }
}
