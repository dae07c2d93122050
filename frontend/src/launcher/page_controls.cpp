/*
 * Draws the binding table and the controller options. The bindings are edited in the working copy
 * held by the launcher state, and the end of the page writes that copy into the settings' keys on
 * each pass. A click on a table cell only records which control and which kind of device to
 * capture; the new key or input is not read here. The player, controller count and pad order
 * choices skip the working copy and go straight into the settings' keys.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

namespace {
void muted(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// The page is drawn every pass, and for a device whose mapping SDL makes up itself (a virtual
// pad, for one) each question about it makes the mapping anew and keeps every copy: the
// names are looked up again only when the devices change.
const std::vector<std::string>& connected_controller_names() {
    // Both lists start empty, so with no device connected the first comparison already matches and
    // the empty names are the right answer.
    static std::vector<SDL_JoystickID> known_devices;
    static std::vector<std::string> names;
    std::vector<SDL_JoystickID> devices;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) devices.push_back(SDL_JoystickGetDeviceInstanceID(i));
    // Instance ids are compared in order. SDL gives a device a new id when it is plugged in again,
    // so swapping one pad for another is noticed even though the count stays the same.
    if (devices == known_devices) return names;
    known_devices = std::move(devices);
    names.clear();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        // Joysticks for which SDL has no controller mapping are left out, so the names can be
        // fewer than the devices.
        if (!SDL_IsGameController(i)) continue;
        const char* name = SDL_GameControllerNameForIndex(i);
        // A pad without a name is kept as an empty text, so that it still takes its place in the
        // numbering; gamepads_line shows it as "gamepad".
        names.push_back(name ? name : "");
    }
    return names;
}
} // namespace

int keyboard_player_index(const Settings& settings) {
    auto found = settings.other_keys.find("keyboard_player");
    const std::string value = found == settings.other_keys.end() ? "1" : found->second;
    // atoi gives 0 for text that is not a number, and the clamp turns that into player 1. So "3"
    // gives index 2, "abc" gives 0 and "9" gives 3.
    return std::clamp(std::atoi(value.c_str()), 1, 4) - 1;
}

std::string gamepads_line(const std::vector<std::string>& controller_names) {
    if (controller_names.empty()) return "Gamepads: none connected";
    std::string line = "Gamepads: ";
    for (size_t i = 0; i < controller_names.size(); ++i) {
        if (i) line += ",  ";
        line += "P" + to_decimal(static_cast<int>(i) + 1) + " " +
                (controller_names[i].empty() ? std::string("gamepad") : controller_names[i]);
    }
    return line;
}

void page_controls(LauncherUiState& state, Settings& settings) {
    // This return skips the whole page, the player and controller choices included, and leaves the
    // settings' keys untouched.
    if (!state.bindings) {
        muted("The input bindings are not available in this build.");
        return;
    }
    BindingEditor& bindings = *state.bindings;
    if (!state.capture_control.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
        ImGui::Text("Press a %s for %s ...   (Esc / Back cancels)", state.capture_device == 1 ? "key" : "gamepad control",
                    state.capture_control.c_str());
        ImGui::PopStyleColor();
    } else {
        muted("Select a binding to change it. Gamepad bindings apply to every player's gamepad.");
    }

    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY;
    // As wide as the page allows: the page's own scrollbar, when it has one, takes a strip.
    const float table_width = std::min(1300 * state.scale, ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("binds", 4, flags, ImVec2(table_width, 330 * state.scale))) {
        // Keeps the header row in view while the controls scroll beneath it.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("N64 control");
        ImGui::TableSetupColumn("Game action");
        ImGui::TableSetupColumn("Keyboard");
        ImGui::TableSetupColumn("Gamepad");
        ImGui::TableHeadersRow();
        for (const BindingEditor::Control& control : bindings.controls()) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(control.label.c_str());
            ImGui::TableNextColumn();
            muted(bindings.game_action_label(control.id));
            ImGui::TableNextColumn();
            const bool capturing = state.capture_control == control.id;
            // With "###" ImGui builds the ID only from what follows, so the cell keeps its
            // identity when the binding text changes. The letters k and p keep the two cells of
            // one control apart.
            const std::string key_label = bindings.keyboard_binding_text(control.id) + "###k" + control.id;
            if (ImGui::Selectable(key_label.c_str(), capturing && state.capture_device == 1)) {
                state.capture_control = control.id;
                state.capture_device = 1;
            }
            ImGui::TableNextColumn();
            const std::string pad_label = bindings.gamepad_binding_label(control.id) + "###p" + control.id;
            if (ImGui::Selectable(pad_label.c_str(), capturing && state.capture_device == 2)) {
                state.capture_control = control.id;
                state.capture_device = 2;
                state.capture_armed = true;
            }
        }
        ImGui::EndTable();
    }

    ImGui::PushItemWidth(400 * state.scale);
    // The slider writes through the returned reference into the working copy; store_into below
    // carries the value to the settings.
    ImGui::SliderInt("Stick dead zone (%)", &bindings.deadzone(), 0, 60, "%d");
    ImGui::SameLine();
    if (ImGui::Button("Reset to defaults")) bindings.reset_to_defaults();
    ImGui::PopItemWidth();

    static const std::vector<std::string> players = {"Player 1", "Player 2", "Player 3", "Player 4"};
    static const std::vector<std::string> controller_counts = {"Connected gamepads + keyboard",
                                                               "Always four (plug in later)"};
    static const std::vector<std::string> second_pad = {"Player 2 (teammates)", "Player 3 (opponents, head-to-head)"};
    // The width is worked out from all three lists together, so the combos line up at one width.
    ImGui::PushItemWidth(combo_width(400 * state.scale, {players, controller_counts, second_pad}));
    int player = keyboard_player_index(settings);
    if (combo_from_list("Keyboard plays as", player, players))
        settings.other_keys["keyboard_player"] = to_decimal(player + 1);
    // Any stored value other than "4" shows as the first entry, but it is replaced by "auto" only
    // when the user picks something. The pad order below works the same way with "1324".
    int controllers = get_setting(settings, "controllers") == "4" ? 1 : 0;
    if (combo_from_list("Controllers", controllers, controller_counts))
        settings.other_keys["controllers"] = controllers == 1 ? "4" : "auto";
    int order = get_setting(settings, "pad_order") == "1324" ? 1 : 0;
    if (combo_from_list("Second gamepad", order, second_pad))
        settings.other_keys["pad_order"] = order == 1 ? "1324" : "1234";
    ImGui::PopItemWidth();

    muted(gamepads_line(connected_controller_names()));
    muted("Connect every player's gamepad before PLAY: the game looks for controllers when it starts.");
    // Comes after the table, the slider and the reset button, so that a change made in this pass
    // reaches the settings in the same pass.
    bindings.store_into(settings.other_keys);
}
