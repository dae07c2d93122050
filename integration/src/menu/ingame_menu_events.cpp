// Opening, closing and input routing of the in-game menu, on the main thread.
#include "integration/src/menu/ingame_menu.h"
#include "integration/src/menu/ingame_menu_state.h"

#include "frontend/src/input/held_keys.h"
#include "frontend/src/menu/ingame_menu_pages.h"
#include "ro64/render/render_hooks.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kStickHeld = 12000;  // an axis beyond this still holds the input

void read_window_size(SDL_Window* window) {
    // The size stays 0 by 0 without a window, which makes the draw hook skip drawing.
    int width = 0, height = 0;
    if (window) SDL_GetWindowSize(window, &width, &height);
    set_menu_window_size(width, height);
}

bool open_trigger(const SDL_Event& event) {
    // Key repeats are ignored, so holding F1 after it closed the menu does not open it again.
    return event.type == SDL_KEYDOWN && !event.key.repeat &&
           (event.key.keysym.scancode == SDL_SCANCODE_F1 || event.key.keysym.scancode == SDL_SCANCODE_ESCAPE);
}

bool controller_button_held(SDL_JoystickID which, SDL_GameControllerButton button) {
    // SDL gives null for a controller that is not open, which counts as not held.
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(which);
    return controller && SDL_GameControllerGetButton(controller, button);
}

// Guide, or Start while Back is held, or Back while Start is held.
bool pad_trigger(const SDL_Event& event) {
    if (event.type != SDL_CONTROLLERBUTTONDOWN) return false;
    switch (event.cbutton.button) {
    case SDL_CONTROLLER_BUTTON_GUIDE: return true;
    case SDL_CONTROLLER_BUTTON_START: return controller_button_held(event.cbutton.which, SDL_CONTROLLER_BUTTON_BACK);
    case SDL_CONTROLLER_BUTTON_BACK: return controller_button_held(event.cbutton.which, SDL_CONTROLLER_BUTTON_START);
    default: return false;
    }
}

// The event types that the open menu keeps from the game. Others, such as quit, window and device
// events, still reach the caller's own handling.
bool menu_input_event(uint32_t type) {
    switch (type) {
    case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTEDITING: case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION: case SDL_CONTROLLERBUTTONDOWN: case SDL_CONTROLLERBUTTONUP:
        return true;
    default:
        return false;
    }
}

// The menu is open: F1 or Guide closes it, then the pages, then ImGui.
void route_open_event(IngameMenuState& state, const SDL_Event& event) {
    // Checked before the pages see the event, so these two close the menu whatever page is
    // showing.
    const bool f1 = event.type == SDL_KEYDOWN && !event.key.repeat && event.key.keysym.scancode == SDL_SCANCODE_F1;
    const bool guide = event.type == SDL_CONTROLLERBUTTONDOWN && event.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE;
    if (f1 || guide) {
        state.pending_action = menu_action_resume;
        return;
    }
    int action = menu_action_none;
    // An event the pages take goes no further, even when it leads to no action.
    if (menu_handle_event(event, state.settings, action)) {
        if (action != menu_action_none) state.pending_action = action;
        return;
    }
    // Controller buttons and axes end in the menu's own key table; the rest, such as mouse and
    // text, feeds ImGui.
    if (!state.gamepad.take(event)) ImGui_ImplSDL2_ProcessEvent(&event);
}

// The game controller the program opened at that device index, or null. The main loop asks
// every pass, so this does not go through SDL's "is it a game controller" question: for a
// device whose mapping SDL makes up itself (a virtual pad, for one) it makes the mapping anew
// on each asking and keeps every copy.
SDL_GameController* open_controller(int index) {
    // Device indices shift as controllers come and go, while open controllers are looked up by
    // instance id, hence the conversion.
    return SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
}

// Looks at the keyboard and at every open controller, whichever of them closed the menu. The axis
// loop covers the triggers as well as the sticks.
bool any_input_held() {
    for (int key = 0; key < SDL_NUM_SCANCODES; key++) {
        if (key_held(static_cast<SDL_Scancode>(key))) return true;
    }
    for (int index = 0; index < SDL_NumJoysticks(); index++) {
        SDL_GameController* controller = open_controller(index);
        if (!controller) continue;
        for (int button = 0; button <= 20; button++) {
            if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button))) return true;
        }
        for (int axis = 0; axis < SDL_CONTROLLER_AXIS_MAX; axis++) {
            if (std::abs(SDL_GameControllerGetAxis(controller, static_cast<SDL_GameControllerAxis>(axis))) > kStickHeld)
                return true;
        }
    }
    return false;
}

} // namespace

void init_ingame_menu(SDL_Window* window) {
    IngameMenuState& state = ingame_menu_state();
    {
        MenuLock lock;
        state.window = window;
        // Created once and kept by a repeated call. On the first call the lock found no context to
        // make current, so that is done by hand on the next line.
        if (!state.context) state.context = ImGui::CreateContext();
        ImGui::SetCurrentContext(state.context);
        ImGuiIO& io = ImGui::GetIO();
        // This ImGui has no minimum atlas size: the desired width is the nearest setting.
        io.Fonts->TexDesiredWidth = 2048;
        menu_reset_state();
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        ImGui_ImplSDL2_InitForVulkan(window);
        read_window_size(window);
    }
    // Registered last, when the context the hooks work with exists. The first hook does nothing
    // because the renderer's side arrives through set_menu_render_device.
    RO64::setRenderHooks([](rhi::RenderInterface*, rhi::RenderDevice*) {}, draw_ingame_menu,
                         shutdown_ingame_menu_backend);
}

void set_menu_render_device(RO64::Application* application, bool vulkan) {
    IngameMenuState& state = ingame_menu_state();
    MenuLock lock;
    // Without a context from init_ingame_menu the call has no effect, and the menu cannot open.
    if (!state.context) return;
    state.application = application;
    state.vulkan = vulkan;
    // Raised after the application and API are stored, since this flag lets the menu open and the
    // draw hook go on.
    state.renderer_ready = application != nullptr;
}

bool ingame_menu_handle_event(const SDL_Event& event, const Settings& current) {
    IngameMenuState& state = ingame_menu_state();
    {
        std::scoped_lock lock(state.mutex);
        if (!state.context) return false;
    }
    // Tracked while the menu is closed too, so the size is right at the next opening. The event is
    // not taken and still reaches the caller.
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        read_window_size(state.window);

    const bool opens = open_trigger(event) || pad_trigger(event);
    if (state.open) {
        // Returning false here leaves the event to the main loop although the menu is open.
        if (!menu_input_event(event.type)) return false;
        MenuLock lock;
        route_open_event(state, event);
        return true;
    }
    if (!opens || !state.renderer_ready) return false;
    MenuLock lock;
    // The pages edit this copy. The caller's settings stay untouched until the close hands the
    // copy back.
    state.settings = current;
    state.pending_action = menu_action_none;
    menu_reset_bindings(state.settings);
    state.gamepad.clear();
    state.last_frame_time = 0;
    state.cursor_was_shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    SDL_ShowCursor(SDL_ENABLE);
    // Raised at opening but cleared only after closing, once nothing is held. The press that
    // closes the menu therefore never reaches the game.
    state.input_held = 1;
    // Closing does not lower this; it stays up until clear_menu_pause_request is called.
    state.pause_requested = 1;
    // Raised after the rest of the state is ready, because the draw hook tests it before taking
    // the lock.
    state.open = 1;
    std::fprintf(stderr, "MENU open\n");
    return true;
}

MenuCloseResult ingame_menu_poll_close() {
    IngameMenuState& state = ingame_menu_state();
    MenuCloseResult result;
    {
        std::scoped_lock lock(state.mutex);
        if (!state.context) return result;
    }
    // On the pass that closes the menu, open is still set here, so input is released on the
    // following pass at the earliest.
    if (state.input_held && !state.open && !any_input_held()) state.input_held = 0;
    if (!state.open) return result;

    MenuLock lock;
    for (int index = 0; index < SDL_NumJoysticks(); index++) {
        // Polled on each pass while the menu is open. It comes before the settings are copied out,
        // so a change made here on the closing pass is still handed over.
        if (SDL_GameController* controller = open_controller(index)) menu_capture_gamepad(controller, state.settings);
    }
    if (state.pending_action == menu_action_none) return result;
    result.action = static_cast<MenuAction>(state.pending_action);
    result.settings = state.settings;
    // Cleared together with open, so one close is reported once.
    state.pending_action = menu_action_none;
    state.open = 0;
    SDL_ShowCursor(state.cursor_was_shown ? SDL_ENABLE : SDL_DISABLE);
    std::fprintf(stderr, "MENU close action=%d\n", static_cast<int>(result.action));
    return result;
}

bool ingame_menu_open() { return ingame_menu_state().open != 0; }
bool ingame_menu_blocks_input() { return ingame_menu_state().open != 0 || ingame_menu_state().input_held != 0; }
bool menu_pause_requested() { return ingame_menu_state().pause_requested != 0; }
// The exchange reads and clears in one step, so a request raised at the same moment is not lost.
bool clear_menu_pause_request() { return ingame_menu_state().pause_requested.exchange(0) != 0; }
