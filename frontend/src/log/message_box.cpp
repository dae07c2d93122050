#include "frontend/src/log/message_box.h"

#include <SDL.h>

#include <cstdlib>

bool message_boxes_disabled() {
    const char* value = std::getenv("KESTRUNE_NO_MESSAGE_BOXES");
    return value && *value;
}

void show_message_box(MessageIcon icon, const std::string& text) {
    if (message_boxes_disabled()) return;
    const Uint32 flags = icon == MessageIcon::error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, "KestruneRecomp", text.c_str(), nullptr);
}
