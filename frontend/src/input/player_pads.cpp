/*
 * Holds the slot controllers and the lock that keeps one from being closed while in use. Uses take
 * the lock shared, so several can run at once; a removal empties the slot, takes the lock
 * exclusively for a moment, and then closes the controller.
 */
#include "frontend/src/input/player_pads.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

std::atomic<SDL_GameController*> player_pads[player_slot_count] = {};

namespace {
std::shared_mutex pad_use_lock;
} // namespace

PlayerPadUse::PlayerPadUse() { pad_use_lock.lock_shared(); }

PlayerPadUse::~PlayerPadUse() { pad_use_lock.unlock_shared(); }

SDL_GameController* PlayerPadUse::pad(int slot) const {
    if (slot < 0 || slot >= player_slot_count) return nullptr;
    return player_pads[slot].load();
}

bool remove_player_pad(int instance_id, int pad_instance_ids[player_slot_count],
                       void (*close)(SDL_GameController*)) {
    for (int slot = 0; slot < player_slot_count; ++slot) {
        if (pad_instance_ids[slot] != instance_id) continue;
        // Emptying the slot first means a use that begins later gets null, so only earlier uses
        // have to be waited for.
        SDL_GameController* controller = player_pads[slot].exchange(nullptr);
        pad_instance_ids[slot] = -1;
        std::fprintf(stderr, "GAMEPAD player=%d removed\n", slot + 1);
        if (controller) {
            // A use that began before the exchange may still hold the controller: wait it out.
            { std::unique_lock wait_for_uses(pad_use_lock); }
            (close ? close : SDL_GameControllerClose)(controller);
        }
        return true;
    }
    return false;
}
