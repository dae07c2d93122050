// The game controller of each player slot 0 to 3. Game threads read the slots inside a
// PlayerPadUse; the main thread takes a removed controller out of its slot and closes it
// only once no use that could still hold it is running.
#pragma once

#include <atomic>
#include <shared_mutex>

struct _SDL_GameController;
typedef struct _SDL_GameController SDL_GameController;

constexpr int player_slot_count = 4;

extern std::atomic<SDL_GameController*> player_pads[player_slot_count];

// Held while a game thread reads or queries a slot's controller: the controller stays
// open for as long as the use lasts. Uses are short (one controller read).
class PlayerPadUse {
public:
    PlayerPadUse();
    ~PlayerPadUse();
    PlayerPadUse(const PlayerPadUse&) = delete;
    PlayerPadUse& operator=(const PlayerPadUse&) = delete;

    SDL_GameController* pad(int slot) const;
};

// Main thread, on a controller removal: the first slot whose instance id matches gives up
// its controller (slot emptied, id set to -1, "GAMEPAD player=%d removed" logged); the
// controller is closed after every running use has ended. False when no slot matched.
bool remove_player_pad(int instance_id, int pad_instance_ids[player_slot_count],
                       void (*close)(SDL_GameController*) = nullptr);
