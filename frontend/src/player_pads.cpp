/*
 * Keeps up to four open controllers in atomic slots that one side fills and empties while other
 * threads read them. A reader raises pad_readers, loads a handle, uses it and lowers the count.
 * The changing side first swaps the handle out of its slot and then waits for the count to reach
 * zero before closing it. A thread must therefore not remove or close pads between its own acquire
 * and release, as that wait would never end.
 */
#include "frontend/src/player_pads.h"

#include "frontend/src/run_options.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<SDL_GameController*> pads[4];
std::atomic<int> pad_readers{0};
std::atomic<int> keyboard_slot{0};
std::atomic<bool> always_four{false};

// A controller taken out of its slot is closed only after every reader that may have
// taken its handle has left.
void close_when_unread(SDL_GameController* pad) {
    if (!pad) return;
    while (pad_readers.load() != 0) std::this_thread::yield();
    SDL_GameControllerClose(pad);
}

} // namespace

SDL_GameController* player_pad(int slot) {
    if (slot < 0 || slot > 3) return nullptr;
    return pads[slot].load();
}

void acquire_pads() { pad_readers.fetch_add(1); }
void release_pads() { pad_readers.fetch_sub(1); }

int open_gamepad(int device_index) {
    if (!SDL_IsGameController(device_index)) return -1;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    // A device that already holds a slot is turned away here, so it cannot fill two.
    for (int slot = 0; slot < 4; ++slot)
        if (run_options.pad_instance_ids[slot] == id) return -1;
    int slot = -1;
    for (int k = 0; k < 4; ++k) {
        // Entries are zero-based slots: with order 2, 0, 1, 3 and slot 2 taken, the pad gets slot
        // 0.
        const int candidate = run_options.pad_order[k];
        if (candidate >= 0 && candidate < 4 && pads[candidate].load() == nullptr) {
            slot = candidate;
            break;
        }
    }
    if (slot < 0) return -1;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return -1;
    run_options.pad_instance_ids[slot] = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    close_when_unread(pads[slot].exchange(pad));
    char* mapping = SDL_GameControllerMapping(pad);
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "GAMEPAD player=%d %s mapping=%s\n", slot + 1, name ? name : "", mapping ? mapping : "none");
    // SDL allocates the mapping string for the caller, while the name stays SDL's own.
    SDL_free(mapping);
    return slot;
}

int remove_gamepad(int instance_id) {
    for (int slot = 0; slot < 4; ++slot) {
        if (run_options.pad_instance_ids[slot] != instance_id) continue;
        // Emptying the slot before the wait means that readers arriving later get null, not the
        // closing handle.
        SDL_GameController* pad = pads[slot].exchange(nullptr);
        run_options.pad_instance_ids[slot] = -1;
        std::fprintf(stderr, "GAMEPAD player=%d removed\n", slot + 1);
        close_when_unread(pad);
        return slot;
    }
    return -1;
}

void close_all_gamepads() {
    for (int slot = 0; slot < 4; ++slot) {
        close_when_unread(pads[slot].exchange(nullptr));
        run_options.pad_instance_ids[slot] = -1;
    }
}

void set_keyboard_player(int slot) { keyboard_slot.store(std::clamp(slot, 0, 3)); }
int keyboard_player() { return keyboard_slot.load(); }
void set_controllers_always_four(bool always) { always_four.store(always); }
bool controllers_always_four() { return always_four.load(); }

void parse_pad_order(const std::string& text) { pad_order_from_text(text, run_options.pad_order); }
