/*
 * Shows a simple SDL box unless a process-wide flag or an environment variable forbids it.
 */
#include "frontend/src/log/message_box.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> switched_off{false};

} // namespace

void switch_off_message_boxes() { switched_off.store(true); }

// The flag wins over the environment, which is read again on each call; a variable set to nothing
// counts as unset.
bool message_boxes_disabled() {
    if (switched_off.load()) return true;
    const char* value = std::getenv("KESTRUNE_NO_MESSAGE_BOXES");
    return value && *value;
}

void show_message_box(MessageIcon icon, const std::string& text) {
    if (message_boxes_disabled()) return;
    const Uint32 flags = icon == MessageIcon::error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, "KestruneRecomp", text.c_str(), nullptr);
}
