/*
 * Turns the icon into an SDL flag and shows a box without a parent window.
 */
#include "frontend/src/message_box.h"

#include <SDL.h>

void show_message_box(MessageIcon icon, const std::string& text) {
    const Uint32 flags = icon == MessageIcon::error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, "KestruneRecomp", text.c_str(), nullptr);
}
