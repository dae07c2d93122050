/*
 * Runs the in-game menu on one shared UI state, a current section and a pending focus request.
 * Events go first to a running binding capture, then to section switching and resuming. Each frame
 * draws the tabs and the page of the current section, and hands back the action chosen there.
 * Gamepad bindings are captured by polling instead of by events, and finished bindings are copied
 * straight into the menu's settings. Nothing here takes a lock, so calls must not overlap.
 */
#include "frontend/src/menu/ingame_menu_pages.h"

#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

LauncherUiState menu_state;
int section = MenuResume;
// Set when the menu opens or the section changes. The next drawn frame uses it up: page_paused
// does so for RESUME, menu_draw for the other sections.
bool menu_focus_request = false;

// Indexed by MenuSection, so the order must match the enum. The count of six is also written out
// in menu_select_section and in the tab loop of menu_draw.
const char* const section_labels[] = {"RESUME", "GRAPHICS", "CONTROLS", "AUDIO", "CHEATS", "ABOUT"};

// An empty control name is what marks "no capture running"; the device and armed fields keep their
// old values and mean nothing until the next capture.
void clear_capture() { menu_state.capture_control.clear(); }

// Copies the editor's bindings into the settings; without an editor the settings stay as they are.
void store(Settings& settings) {
    if (menu_state.bindings) menu_state.bindings->store_into(settings.other_keys);
}

void muted_same_line(const char* text) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Only "Resume game" sets the action directly. The other two buttons open a popup, and
// confirm_popup is given the action that belongs to it, because both end the running game.
int page_paused(Settings&) {
    int action = menu_action_none;
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted("The game is paused. Settings changed in the other sections apply when you resume.");
    ImGui::PopStyleColor();
    ImGui::Spacing();
    const ImVec2 size(560 * menu_state.scale, 72 * menu_state.scale);
    if (ImGui::Button("Resume game", size)) action = menu_action_resume;
    // Has to stay right after the Resume button, while that is still the last item ImGui was
    // given.
    if (menu_focus_request) {
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        focus_last_item();
        menu_focus_request = false;
    }
    if (ImGui::Button("Open the launcher", size)) ImGui::OpenPopup("##launcher");
    muted_same_line("Ends this game; PLAY in the launcher starts a new one.");
    if (ImGui::Button("Quit game", size)) ImGui::OpenPopup("##quit");
    muted_same_line("Records and options are saved by the game as it goes.");
    confirm_popup(menu_state, action, "##launcher", "Leave this game and open the launcher?", "Open launcher",
                  menu_action_open_launcher);
    confirm_popup(menu_state, action, "##quit", "Quit KestruneRecomp?", "Quit", menu_action_quit);
    return action;
}

// True while a widget is held or edited or a popup is open at any level; section changes and
// resuming wait until it is over.
bool blocked() {
    return ImGui::IsAnyItemActive() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

} // namespace

LauncherUiState& menu_ui_state() { return menu_state; }
int menu_section() { return section; }

void menu_reset_state() {
    menu_state.scale = 1.0f;
    menu_state.offset_x = menu_state.offset_y = 0.0f;
    menu_state.page = PageHome;
    menu_state.selected = 0;
    menu_state.rom_status.clear();
    menu_state.rom_verified = false;
    menu_state.message.clear();
    const LauncherServices& services = launcher_services();
    // The editor may be null when the service is not provided, so each use of bindings in this
    // code checks it first.
    menu_state.bindings = services.make_binding_editor ? services.make_binding_editor() : nullptr;
    menu_state.capture_control.clear();
    menu_state.capture_device = 0;
    menu_state.capture_armed = false;
    menu_state.focus_request = false;
    menu_state.restart_pending = false;
    menu_state.in_game = true;
    menu_state.font = load_ui_font(services.font_file);
}

// Reloads the editor from the settings copied for this opening, drops a capture left from the last
// one and starts on RESUME with focus requested.
void menu_reset_bindings(Settings& menu_settings) {
    if (menu_state.bindings) menu_state.bindings->load_from(menu_settings.other_keys);
    clear_capture();
    menu_focus_request = true;
    section = MenuResume;
    ImGui::FocusWindow(nullptr);
}

void menu_select_section(int index) {
    clear_capture();
    menu_focus_request = true;
    // Wraps at both ends, also for negative numbers: -1 gives -1, then 5, so ABOUT; 6 gives 0, so
    // RESUME.
    section = ((index % 6) + 6) % 6;
    ImGui::FocusWindow(nullptr);
}

bool menu_handle_event(const SDL_Event& event, Settings& menu_settings, int& action) {
    if (section == MenuControls && !menu_state.capture_control.empty()) {
        if (menu_state.capture_device == 1) {
            if (event.type == SDL_KEYDOWN) {
                const SDL_Scancode key = event.key.keysym.scancode;
                // Escape and F1 cancel the capture without binding. The press is consumed in every
                // case, so Escape does not also resume the game.
                if (key != SDL_SCANCODE_ESCAPE && key != SDL_SCANCODE_F1 && menu_state.bindings) {
                    menu_state.bindings->bind_key(menu_state.capture_control, key);
                    store(menu_settings);
                }
                clear_capture();
                return true;
            }
            // Releases still reach ImGui: the Return or Space that started the capture on
            // its cell is let go while the capture runs, and ImGui would keep it held.
            if (event.type == SDL_TEXTINPUT) return true;
        } else if (menu_state.capture_device == 2) {
            // Back cancels. Button events are swallowed during the capture so that B does not
            // resume and the shoulder buttons do not switch sections; the binding itself is made
            // in menu_capture_gamepad.
            if (event.type == SDL_CONTROLLERBUTTONDOWN && event.cbutton.button == SDL_CONTROLLER_BUTTON_BACK)
                clear_capture();
            if (event.type == SDL_CONTROLLERBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONUP) return true;
        }
    }
    const bool busy = blocked();
    const bool key_down = event.type == SDL_KEYDOWN;
    const bool button_down = event.type == SDL_CONTROLLERBUTTONDOWN;
    const SDL_Scancode key = key_down ? event.key.keysym.scancode : SDL_SCANCODE_UNKNOWN;
    const int button = button_down ? event.cbutton.button : -1;
    if (button == SDL_CONTROLLER_BUTTON_LEFTSHOULDER || key == SDL_SCANCODE_PAGEUP) {
        // The press is consumed even when the menu is busy, so it does not reach ImGui instead.
        if (!busy) menu_select_section(section - 1);
        return true;
    }
    if (button == SDL_CONTROLLER_BUTTON_RIGHTSHOULDER || key == SDL_SCANCODE_PAGEDOWN) {
        if (!busy) menu_select_section(section + 1);
        return true;
    }
    // Key repeats are ignored, so a key that is merely held down does not resume the game.
    const bool back_key = key_down && !event.key.repeat && (key == SDL_SCANCODE_ESCAPE || key == SDL_SCANCODE_BACKSPACE);
    if (back_key || button == SDL_CONTROLLER_BUTTON_B) {
        // Left unconsumed, so that ImGui gets the press for its popup or active item.
        if (busy) return false;
        action = menu_action_resume;
        return true;
    }
    return false;
}

bool menu_prepare_frame(float width, float height) {
    // The mapping comes first because the fonts are baked for the scale it sets.
    set_canvas_mapping(menu_state, width, height);
    if (!prepare_ui_fonts(menu_state.scale)) return false;
    menu_state.font = ui_font(28 * menu_state.scale);
    return true;
}

int menu_draw(float width, float height, Settings& menu_settings) {
    LauncherUiState& state = menu_state;
    set_canvas_mapping(state, width, height);
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(width, height), palette::menu_backdrop);
    draw_header(state, false);

    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    float x = 110;
    for (int i = 0; i < 6; ++i) {
        const float pixels = 34 * state.scale;
        // Text is measured in output pixels and divided by the scale to get canvas units. A label
        // 100 units wide at x 110 gets a tab from 110 to 254, with 22 units of padding on each
        // side, and the next tab starts at 266.
        const float w = ui_font(pixels)->CalcTextSizeA(pixels, FLT_MAX, 0.0f, section_labels[i]).x / state.scale;
        const ImVec2 a = canvas_point(state, x, 238), b = canvas_point(state, x + w + 44, 286);
        const bool hovered = mouse.x >= a.x && mouse.y >= a.y && mouse.x < b.x && mouse.y < b.y;
        // The tabs are only drawn shapes, not ImGui widgets, so clicks are tested by hand, and an
        // open popup must block them explicitly. The new section takes effect at once, for this
        // tab's colors and for the page drawn below.
        if (hovered && !popup_open && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) menu_select_section(i);
        const bool selected = section == i;
        const ImU32 fill = selected ? palette::rgba(60, 50, 40, 235)
                           : hovered ? palette::rgba(30, 48, 100, 220)
                                     : palette::rgba(16, 26, 60, 200);
        list->AddRectFilled(a, b, fill, 8 * state.scale);
        list->AddRect(a, b, selected ? palette::gold : palette::panel_border, 8 * state.scale, 0,
                      (selected ? 3.0f : 1.5f) * state.scale);
        draw_text(state, 30, x + 22, 244, selected ? palette::gold : palette::text, section_labels[i], 0.0f, 2);
        x += w + 44 + 12;
    }
    draw_text(state, 22, 1490, 252, palette::muted, "LB / RB  or  PgUp / PgDn: sections", 1.0f);

    // For RESUME the request is left set, because page_paused puts the focus on its own button.
    const bool take_focus = menu_focus_request && section != MenuResume;
    if (take_focus) menu_focus_request = false;
    int action = menu_action_none;
    page_frame(state, menu_settings, [&] {
        if (take_focus) take_page_focus();
        switch (section) {
        case MenuResume: action = page_paused(menu_settings); break;
        case MenuGraphics: page_graphics(state, menu_settings); break;
        case MenuControls: page_controls(state, menu_settings); break;
        case MenuAudio: page_audio(state, menu_settings); break;
        case MenuCheats: page_cheats(state, menu_settings); break;
        case MenuAbout: page_about(menu_settings); break;
        default: break;
        }
    });
    draw_hints(state, "SELECT", "RESUME");
    return action;
}

// Polls one controller for the input to bind; does nothing unless a gamepad capture is running in
// the CONTROLS section.
void menu_capture_gamepad(SDL_GameController* controller, Settings& menu_settings) {
    LauncherUiState& state = menu_state;
    if (section != MenuControls || state.capture_device != 2 || state.capture_control.empty() || !state.bindings)
        return;
    const std::string name = state.bindings->pressed_gamepad_input_name(controller);
    // While armed, input is ignored until a poll finds nothing pressed, so the press that began
    // the capture is not bound as its result.
    if (state.capture_armed) {
        if (name.empty()) state.capture_armed = false;
        return;
    }
    // "back" is never bound, since that button cancels the capture in menu_handle_event.
    if (!name.empty() && name != "back") {
        state.bindings->bind_gamepad_input(state.capture_control, name);
        clear_capture();
        store(menu_settings);
    }
}
