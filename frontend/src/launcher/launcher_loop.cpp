#include "frontend/src/launcher/launcher.h"

#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_navigation.h"
#include "frontend/src/launcher/launcher_pages.h"
#include "frontend/src/launcher/launcher_status.h"
#include "gamemodule/updater/update_cleanup.h"
#include "gamemodule/updater/update_status.h"
#include "gamemodule/updater/update_threads.h"

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

class LauncherRun {
public:
    Settings* settings = nullptr;
    LauncherOptions options;
    LauncherUiState state;
    ImGuiContext* context = nullptr;
    int result = 1;
    bool running = true;
    unsigned next_stick_move = 0;
    LauncherScript script;
    // Keys pressed during this pass, and keys held down, for ImGui's key state: a key
    // pressed and released within one pass still counts as down for one frame.
    std::set<int> pressed_now;
    std::set<int> held;
    std::set<int> forced;
    // Keys that ended a key capture: ImGui sees them as up until they are released, so
    // that Return or Space, once bound, does not also activate the focused cell and start
    // the capture again.
    std::set<int> swallowed;
    // The pointer as the window's mouse events give it (window coordinates). The window
    // appearing or moving under a resting pointer is no mouse movement: the first motion
    // after the pointer entered only says where it is.
    bool pointer_known = false;
    int pointer_x = 0, pointer_y = 0;
    bool pointer_moved = false;
    bool pointer_clicked = false;
    // Redrawing on demand: the home screen without its pulsing glow is kept in a texture,
    // and only the glow is drawn again while nothing else changes.
    SDL_Texture* home_base = nullptr;
    int base_w = 0, base_h = 0;
    // The backdrop (background and header) changes only with the output size and the
    // home screen's tag line, so it is painted once into a texture of its own.
    SDL_Texture* backdrop = nullptr;
    int backdrop_w = 0, backdrop_h = 0;
    bool backdrop_tag_line = false;
    std::string last_view;
    int settle_frames = 0;
    bool drawn_once = false;
    unsigned last_activity = 0;
    bool glow_resting = false;
};

// After this long without input or change, the home screen's glow rests at its mean
// brightness and nothing is drawn until something happens.
constexpr unsigned glow_rest_after_ms = 5000;

namespace {

// The first time an installed update was seen, once per process.
unsigned installed_seen_at = 0;
bool installed_seen = false;

void clear_window_focus() { ImGui::FocusWindow(nullptr); }

void open_page(LauncherRun& run, int page) {
    run.state.page = page;
    run.state.page_focus_request = true;
    clear_window_focus();
}

void activate(LauncherRun& run) {
    LauncherUiState& state = run.state;
    Settings& settings = *run.settings;
    switch (state.selected) {
    case 0:
        if (state.rom_verified) {
            run.result = 0;
            run.running = false;
        } else {
            state.message = "Select your VXL Kestrune ROM first.";
            refresh_rom_status(state, settings);
            open_page(run, PageGameFiles);
        }
        break;
    case 7: settings.skip_launcher = !settings.skip_launcher; break;
    case 8: activate_update_tile(state, settings); break;
    default:
        if (state.selected == PageGameFiles) refresh_rom_status(state, settings);
        open_page(run, state.selected);
        break;
    }
}

bool popup_or_item_busy() {
    return ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// ImGui clears its whole key state when the window loses the focus, in the next frame,
// which would drop a key pressed in the same pass. The keys still held are released here
// instead; SDL sends the key-ups of the keys it saw held as well.
void lose_focus(LauncherRun& run) {
    ImGuiIO& io = ImGui::GetIO();
    for (int key : run.held)
        if (!run.pressed_now.count(key) && key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = false;
    run.held.clear();
    run.pointer_known = false;
}

void track_pointer(LauncherRun& run, const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT &&
        (event.window.event == SDL_WINDOWEVENT_ENTER || event.window.event == SDL_WINDOWEVENT_LEAVE)) {
        run.pointer_known = false;
    } else if (event.type == SDL_MOUSEMOTION) {
        if (run.pointer_known && (event.motion.x != run.pointer_x || event.motion.y != run.pointer_y))
            run.pointer_moved = true;
        run.pointer_known = true;
        run.pointer_x = event.motion.x;
        run.pointer_y = event.motion.y;
    } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        run.pointer_known = true;
        run.pointer_x = event.button.x;
        run.pointer_y = event.button.y;
        run.pointer_clicked = true;
    }
}

void handle_event(LauncherRun& run, const SDL_Event& event) {
    LauncherUiState& state = run.state;
    track_pointer(run, event);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        lose_focus(run);
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_KEYDOWN) {
        run.pressed_now.insert(event.key.keysym.scancode);
        run.held.insert(event.key.keysym.scancode);
        if (!event.key.repeat) run.swallowed.erase(event.key.keysym.scancode);   // its release went missing
    } else if (event.type == SDL_KEYUP) {
        run.held.erase(event.key.keysym.scancode);
        run.swallowed.erase(event.key.keysym.scancode);
    }

    if (event.type == SDL_QUIT) {
        if (!install_in_progress()) run.running = false;
        return;
    }
    if (event.type == SDL_CONTROLLERDEVICEADDED) {
        if (!state.controller) state.controller = SDL_GameControllerOpen(event.cdevice.which);
        return;
    }

    const bool capturing = state.page == PageControls && !state.capture_control.empty();
    if (capturing && state.capture_device == 1) {
        if (event.type == SDL_KEYDOWN) {
            if (event.key.keysym.scancode != SDL_SCANCODE_ESCAPE && state.bindings)
                state.bindings->bind_key(state.capture_control, event.key.keysym.scancode);
            state.capture_control.clear();
            run.pressed_now.erase(event.key.keysym.scancode);
            run.swallowed.insert(event.key.keysym.scancode);
        }
        return;
    }
    if (capturing && state.capture_device == 2 && event.type == SDL_CONTROLLERBUTTONDOWN &&
        event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) {
        state.capture_control.clear();
        return;
    }

    const NavCommand command = nav_command_for(event);
    if (command == NavCommand::none) return;
    if (state.page == PageHome) {
        if (command == NavCommand::back) run.running = false;
        else if (command == NavCommand::activate) activate(run);
        else state.selected = move_home_focus(state.selected, command);
        return;
    }
    if (command == NavCommand::back && state.capture_control.empty() && !popup_or_item_busy()) {
        if (state.page == PageUpdate && install_in_progress()) return;
        state.page = PageHome;
        state.message.clear();
    }
}

void gamepad_capture(LauncherRun& run) {
    LauncherUiState& state = run.state;
    if (state.page != PageControls || state.capture_device != 2 || state.capture_control.empty() || !state.controller ||
        !state.bindings)
        return;
    const std::string name = state.bindings->pressed_gamepad_input_name(state.controller);
    if (state.capture_armed) {
        if (name.empty()) state.capture_armed = false;
        return;
    }
    if (!name.empty() && name != "back") {
        state.bindings->bind_gamepad_input(state.capture_control, name);
        state.capture_control.clear();
    }
}

void stick_navigation(LauncherRun& run) {
    LauncherUiState& state = run.state;
    if (state.page != PageHome || !state.controller) return;
    const unsigned now = SDL_GetTicks();
    if (static_cast<int>(now - run.next_stick_move) < 0) return;
    const NavCommand command = stick_command(SDL_GameControllerGetAxis(state.controller, SDL_CONTROLLER_AXIS_LEFTX),
                                             SDL_GameControllerGetAxis(state.controller, SDL_CONTROLLER_AXIS_LEFTY));
    if (command == NavCommand::none) return;
    state.selected = move_home_focus(state.selected, command);
    run.next_stick_move = now + 220;
}

// ImGui's gamepad navigation moves again and again while a button or the left stick is
// held, with no new events to say so; a page keeps drawing for as long as that lasts.
bool controller_input_held(SDL_GameController* controller) {
    if (!controller) return false;
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button))) return true;
    constexpr int stick_dead_zone = 8000;   // where the platform backend starts reading the stick
    return std::abs(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX)) > stick_dead_zone ||
           std::abs(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY)) > stick_dead_zone;
}

// ImGui 1.86 reads keys as state: a key pressed and released within one pass is shown as
// down for this frame, and Enter activates the focused item as Space does.
void feed_keys(LauncherRun& run) {
    ImGuiIO& io = ImGui::GetIO();
    for (int key : run.forced)
        if (!run.held.count(key) && key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = false;
    run.forced.clear();
    for (int key : run.pressed_now) {
        if (key < 0 || key >= IM_ARRAYSIZE(io.KeysDown)) continue;
        io.KeysDown[key] = true;
        run.forced.insert(key);
    }
    for (int key : run.swallowed)
        if (key >= 0 && key < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[key] = false;
    enter_activates_focused_item();
    run.pressed_now.clear();
}

void home_hit_test(LauncherRun& run) {
    LauncherUiState& state = run.state;
    const bool moved = std::exchange(run.pointer_moved, false);
    const bool clicked = std::exchange(run.pointer_clicked, false);
    if (!run.pointer_known || (!moved && !clicked)) return;
    // Window coordinates to output pixels (they differ on a high-density display).
    int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
    SDL_GetWindowSize(state.window, &window_w, &window_h);
    SDL_GetRendererOutputSize(state.renderer, &output_w, &output_h);
    const float density = window_w > 0 ? static_cast<float>(output_w) / static_cast<float>(window_w) : 1.0f;
    const float x = (static_cast<float>(run.pointer_x) * density - state.offset_x) / state.scale;
    const float y = (static_cast<float>(run.pointer_y) * density - state.offset_y) / state.scale;
    for (int focus = 0; focus <= 8; ++focus) {
        const HitBox box = home_hit_box(focus);
        if (x < box.left || y < box.top || x >= box.right || y >= box.bottom) continue;
        state.selected = focus;
        if (clicked) {
            activate(run);
            if (focus == 8) return;
        }
    }
}

void draw_home(LauncherRun& run, float t) {
    LauncherUiState& state = run.state;
    Settings& settings = *run.settings;
    home_hit_test(run);
    if (state.page != PageHome) return;
    for (const TileRow& tile : launcher_tiles())
        if (tile.index != 8) draw_tile(state, tile, state.selected == tile.index, t, false);
    draw_update_tile(state, settings, state.selected == 8, t, false);
    const bool focused = state.selected == 7;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRect(canvas_point(state, 110, 832), canvas_point(state, 140, 862), focused ? palette::gold : palette::panel_border,
                  5 * state.scale, 0, 3 * state.scale);
    if (settings.skip_launcher)
        list->AddRectFilled(canvas_point(state, 117, 839), canvas_point(state, 133, 855), palette::gold, 3 * state.scale);
    draw_text(state, 24, 152, 834, focused ? palette::gold : palette::text,
              "Start the game directly next time  (kestrune --launcher shows this screen again)");
    if (!state.rom_verified) draw_text(state, 22, 330, 724, palette::notice, "No verified ROM yet: open GAME FILES", 0.5f);
    draw_hints(state, "SELECT", "QUIT");
}

void draw_page(LauncherRun& run) {
    LauncherUiState& state = run.state;
    Settings& settings = *run.settings;
    draw_text(state, 46, 110, 236, palette::gold, launcher_page_title(state.page), 0.0f, 3);
    if (!state.message.empty()) draw_text(state, 24, 1490, 248, palette::notice, state.message, 1.0f);
    const bool take_focus = state.page_focus_request;
    state.page_focus_request = false;
    const UpdateStatus status = current_update_status();
    const UpdateInstallStatus install = current_install_status();
    page_frame(state, settings, [&] {
        if (take_focus && state.page != PageUpdate) take_page_focus();
        switch (state.page) {
        case PageGraphics: page_graphics(state, settings); break;
        case PageControls: page_controls(state, settings); break;
        case PageCheats: page_cheats(state, settings); break;
        case PageAudio: page_audio(state, settings); break;
        case PageGameFiles: page_game_files(settings, state); break;
        case PageAbout: page_about(settings); break;
        case PageUpdate: page_update_available(status, install, settings, state); break;
        default: break;
        }
    });
    draw_hints(state, "SELECT", "BACK");
}

// What the screen shows besides ImGui's own state: a change means a full frame.
std::string view_key(const LauncherRun& run, int w, int h) {
    const LauncherUiState& state = run.state;
    const UpdateStatus status = current_update_status();
    const UpdateInstallStatus install = current_install_status();
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%d %d %d %d %d %d %d %d %d %d", w, h, state.page, state.selected,
                  run.settings->skip_launcher, state.rom_verified, status.state, install.stage,
                  static_cast<int>(install.fraction * 1000), state.capture_device);
    return std::string(numbers) + "|" + state.message + "|" + state.rom_status + "|" + status.latest + "|" +
           status.error + "|" + install.message + "|" + state.capture_control;
}

// Renders one draw list on its own at the output size.
void render_list(ImDrawList& list, int w, int h) {
    if (list.VtxBuffer.Size == 0) return;
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    data.FramebufferScale = ImVec2(1, 1);
    ImGui_ImplSDLRenderer_RenderDrawData(&data);
}

void begin_list(ImDrawList& list, int w, int h) {
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(static_cast<float>(w), static_cast<float>(h)));
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
}

// Makes the backdrop texture when the size or the tag line changed; false when the
// renderer has no target textures (the backdrop is then painted with the frame).
bool prepare_backdrop(LauncherRun& run, int w, int h, bool tag_line) {
    LauncherUiState& state = run.state;
    if (run.backdrop && run.backdrop_w == w && run.backdrop_h == h && run.backdrop_tag_line == tag_line) return true;
    if (run.backdrop) SDL_DestroyTexture(run.backdrop);
    run.backdrop = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!run.backdrop || SDL_SetRenderTarget(state.renderer, run.backdrop) != 0) {
        if (run.backdrop) SDL_DestroyTexture(run.backdrop);
        run.backdrop = nullptr;
        return false;
    }
    SDL_SetTextureBlendMode(run.backdrop, SDL_BLENDMODE_NONE);
    ImDrawList list(ImGui::GetDrawListSharedData());
    begin_list(list, w, h);
    set_canvas_draw_list(&list);
    draw_background(state, static_cast<float>(w), static_cast<float>(h));
    draw_header(state, tag_line);
    set_canvas_draw_list(nullptr);
    SDL_SetRenderDrawColor(state.renderer, 8, 12, 30, 255);
    SDL_RenderClear(state.renderer);
    render_list(list, w, h);
    SDL_SetRenderTarget(state.renderer, nullptr);
    run.backdrop_w = w;
    run.backdrop_h = h;
    run.backdrop_tag_line = tag_line;
    return true;
}

// The pulsing glows of the home screen in a draw list of their own.
void draw_home_glow(LauncherRun& run, int w, int h, float t) {
    LauncherUiState& state = run.state;
    ImDrawList list(ImGui::GetDrawListSharedData());
    begin_list(list, w, h);
    for (const TileRow& tile : launcher_tiles())
        if (tile.index != 8 && tile.index == state.selected)
            draw_glow(&list, state, tile.x, tile.y, tile.w, tile.h,
                      palette::rgba(255, 190, 40, static_cast<int>((std::sin(4 * t) * 0.4f + 0.6f) * 40)));
    draw_update_tile_glow(&list, state, current_update_status().state, state.selected == 8, t);
    render_list(list, w, h);
}

void present_home(LauncherRun& run, int w, int h, float t) {
    SDL_Renderer* renderer = run.state.renderer;
    if (!run.home_base) return;
    SDL_RenderCopy(renderer, run.home_base, nullptr, nullptr);
    draw_home_glow(run, w, h, t);
    SDL_RenderPresent(renderer);
}

// Starts an ImGui frame, draws the screen and presents it; the home screen goes through
// its texture so that the idle frames can reuse it.
void full_frame(LauncherRun& run, int w, int h, float t) {
    LauncherUiState& state = run.state;
    set_canvas_mapping(state, static_cast<float>(w), static_cast<float>(h));
    if (prepare_ui_fonts(state.scale)) {
        state.font = ui_font(28 * state.scale);
        upload_ui_fonts();
    }
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    io.DisplayFramebufferScale = ImVec2(1, 1);
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    feed_keys(run);
    ImGui::NewFrame();

    const bool home = state.page == PageHome;
    const bool backdrop = prepare_backdrop(run, w, h, home);
    if (!backdrop) {
        draw_background(state, static_cast<float>(w), static_cast<float>(h));
        draw_header(state, home);
    }
    if (state.page == PageHome) draw_home(run, t);
    else draw_page(run);
    ImGui::Render();

    if (home && (!run.home_base || run.base_w != w || run.base_h != h)) {
        if (run.home_base) SDL_DestroyTexture(run.home_base);
        run.home_base = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (run.home_base) SDL_SetTextureBlendMode(run.home_base, SDL_BLENDMODE_NONE);
        run.base_w = w;
        run.base_h = h;
    }
    const bool via_texture = home && run.home_base && SDL_SetRenderTarget(state.renderer, run.home_base) == 0;
    SDL_SetRenderDrawColor(state.renderer, 8, 12, 30, 255);
    SDL_RenderClear(state.renderer);
    if (backdrop) SDL_RenderCopy(state.renderer, run.backdrop, nullptr, nullptr);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    if (via_texture) {
        SDL_SetRenderTarget(state.renderer, nullptr);
        SDL_RenderCopy(state.renderer, run.home_base, nullptr, nullptr);
        draw_home_glow(run, w, h, t);
    } else if (home) {
        draw_home_glow(run, w, h, t);
    }
    SDL_RenderPresent(state.renderer);
}

bool pass(LauncherRun& run, bool capped, bool force_full) {
    const unsigned pass_start = SDL_GetTicks();
    ImGui::SetCurrentContext(run.context);
    LauncherUiState& state = run.state;
    run.script.tick(SDL_GetTicks(), SDL_GetWindowID(state.window));

    SDL_Event event;
    bool events = false;
    while (SDL_PollEvent(&event)) {
        handle_event(run, event);
        events = true;
    }
    gamepad_capture(run);
    stick_navigation(run);

    int w = 0, h = 0;
    SDL_GetRendererOutputSize(state.renderer, &w, &h);
    const std::string view = view_key(run, w, h);
    const unsigned now = SDL_GetTicks();
    const bool held = state.page != PageHome && controller_input_held(state.controller);
    if (events || held || view != run.last_view || force_full || !run.drawn_once) {
        run.settle_frames = 3;
        run.last_activity = now;
        run.glow_resting = false;
    }
    run.last_view = view;
    const float t = static_cast<float>(now) / 1000.0f;
    bool animating = false;
    if (run.settle_frames > 0) {
        --run.settle_frames;
        full_frame(run, w, h, t);
    } else if (state.page == PageHome && !run.glow_resting) {
        if (now - run.last_activity < glow_rest_after_ms) {
            present_home(run, w, h, t);
            animating = true;
        } else {
            present_home(run, w, h, 0.0f);
            run.glow_resting = true;
        }
    }
    run.drawn_once = true;

    if (current_install_status().stage == InstallStageInstalled && !state.restart_pending) {
        if (!installed_seen) {
            installed_seen = true;
            installed_seen_at = SDL_GetTicks();
        } else if (SDL_GetTicks() - installed_seen_at > 1200) {
            state.restart_pending = true;
            run.result = 1;
            run.running = false;
        }
    }
    if (capped) {
        // Vsync paces the loop where the display has it; elsewhere the cap keeps the
        // launcher from spinning. While nothing changes only the home screen's glow moves,
        // at 10 frames a second.
        const unsigned cap = animating ? std::max(100u, run.options.frame_cap_ms) : run.options.frame_cap_ms;
        const unsigned spent = SDL_GetTicks() - pass_start;
        if (spent < cap) SDL_Delay(cap - spent);
    }
    return run.running;
}

} // namespace

void LauncherRunDeleter::operator()(LauncherRun* run) const { delete run; }

LauncherRunPtr open_launcher(Settings& settings, const LauncherOptions& options) {
    LauncherRunPtr run(new LauncherRun);
    run->settings = &settings;
    run->options = options;
    LauncherUiState& state = run->state;

    int width = options.width, height = options.height;
    if (width <= 0 || height <= 0) {
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(0, &mode);
        height = std::min(mode.h * 8 / 10, 900);
        width = height * 16 / 9;
    }
    state.window = SDL_CreateWindow("KestruneRecomp", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!state.window) return nullptr;
    state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!state.renderer) state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!state.renderer) {
        SDL_DestroyWindow(state.window);
        return nullptr;
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        if ((state.controller = SDL_GameControllerOpen(i))) break;
    }

    IMGUI_CHECKVERSION();
    run->context = ImGui::CreateContext();
    ImGui::SetCurrentContext(run->context);
    // The fonts are baked for the canvas scale of the window as it opens, and only again
    // when that scale changes.
    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(state.renderer, &output_w, &output_h);
    set_canvas_mapping(state, static_cast<float>(output_w), static_cast<float>(output_h));
    state.font = load_ui_font(launcher_services().font_file, state.scale);
    ImGui_ImplSDL2_InitForSDLRenderer(state.window);
    ImGui_ImplSDLRenderer_Init(state.renderer);
    upload_ui_fonts();

    const LauncherServices& services = launcher_services();
    if (services.make_binding_editor) {
        state.bindings = services.make_binding_editor();
        if (state.bindings) state.bindings->load_from(settings.other_keys);
    }
    refresh_rom_status(state, settings);
    if (options.start_update_check && update_check_enabled(settings) &&
        current_update_status().state == UpdateStateIdle)
        start_update_check(services.updater, update_repository_setting(settings));
    if (options.read_script) {
        if (const char* script = std::getenv("KESTRUNE_LAUNCHER_SCRIPT"))
            run->script = LauncherScript(parse_launcher_script(script), SDL_GetTicks());
    }
    return run;
}

bool launcher_pass(LauncherRun& run) { return pass(run, true, false); }
bool launcher_pass_uncapped(LauncherRun& run) { return pass(run, false, true); }

int close_launcher(LauncherRunPtr run) {
    LauncherUiState& state = run->state;
    save_settings(*run->settings);
    ImGui::SetCurrentContext(run->context);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    release_ui_fonts();
    ImGui::DestroyContext(run->context);
    if (state.controller) SDL_GameControllerClose(state.controller);
    if (run->home_base) SDL_DestroyTexture(run->home_base);
    if (run->backdrop) SDL_DestroyTexture(run->backdrop);
    SDL_DestroyRenderer(state.renderer);
    SDL_DestroyWindow(state.window);
    if (state.restart_pending) restart_into_launcher(launcher_services().updater);
    return run->result;
}

LauncherUiState& launcher_ui_state(LauncherRun& run) { return run.state; }
SDL_Renderer* launcher_renderer(LauncherRun& run) { return run.state.renderer; }
void launcher_make_current(LauncherRun& run) { ImGui::SetCurrentContext(run.context); }

int run_launcher(Settings& settings) {
    LauncherRunPtr run = open_launcher(settings, LauncherOptions{});
    if (!run) return 0;
    std::fprintf(stderr, "LAUNCHER open\n");
    while (launcher_pass(*run)) {
    }
    return close_launcher(std::move(run));
}
