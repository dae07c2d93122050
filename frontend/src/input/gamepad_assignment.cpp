/*
 * Gives SDL game controllers to player slots and records which slot the keyboard drives. Opening
 * looks for a free slot before it touches the device, then fills two parallel records, the
 * instance id in run_options and the controller pointer in player_pads. Closing goes through the
 * ids. The keyboard slot and the four-controller switch are independent atomics.
 */
#include "frontend/src/input/gamepad_assignment.h"

#include "frontend/src/input/player_pads.h"
#include "frontend/src/settings/run_options.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> keyboard_slot{0};
std::atomic<bool> always_four{false};
} // namespace

int open_gamepad(int device_index) {
    if (!SDL_IsGameController(device_index)) return -1;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // Compares instance ids, since device indices shift as controllers come and go.
    for (int slot = 0; slot < player_slot_count; ++slot)
        if (run_options.pad_instance_ids[slot] == id) return -1;
    int slot = -1;
    for (int k = 0; k < player_slot_count; ++k) {
        // pad_order holds slot indices from 0, most preferred first: with 1, 0, 2, 3 and all slots
        // free, the first controller becomes player 2.
        const int candidate = run_options.pad_order[k];
        if (candidate >= 0 && candidate < player_slot_count && player_pads[candidate].load() == nullptr) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) return -1;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return -1;
    // The id is recorded before the pointer is published, so a pad visible in player_pads already
    // has its id.
    run_options.pad_instance_ids[slot] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    player_pads[slot].exchange(pad);
    char* mapping = SDL_GameControllerMapping(pad);
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "GAMEPAD player=%d %s mapping=%s\n", slot + 1, name ? name : "", mapping ? mapping : "none");
    // SDL hands over the mapping string, which must be freed here; the name stays SDL's.
    SDL_free(mapping);
    return slot;
}

void open_gamepad_entry(int device_index) { open_gamepad(device_index); }

void close_all_gamepads() {
    for (int slot = 0; slot < player_slot_count; ++slot)
        if (run_options.pad_instance_ids[slot] != -1) remove_player_pad(run_options.pad_instance_ids[slot], run_options.pad_instance_ids);
}

// Out-of-range slots are clamped: -1 becomes 0 and 7 becomes 3.
void set_keyboard_player(int slot) { keyboard_slot.store(std::clamp(slot, 0, 3)); }
int keyboard_player() { return keyboard_slot.load(); }
void set_controllers_always_four(bool always) { always_four.store(always); }
bool controllers_always_four() { return always_four.load(); }

void parse_pad_order(const std::string& text) { pad_order_from_text(text, run_options.pad_order); }
