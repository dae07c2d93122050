/*
 * Draws the audio settings and writes changes straight into the settings record. The device list
 * is asked from SDL again on each pass, so a device plugged in while the page is open can appear.
 * The saved choice is a device name, not an index, and is matched against the current list to find
 * the entry to mark.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"

#include <SDL2/SDL.h>

namespace {
std::vector<std::string> playback_devices() {
    std::vector<std::string> names;
    // SDL returns -1 when it can't give an explicit list; the loop then doesn't run and the list
    // stays empty.
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.push_back(name);
    return names;
}
} // namespace

// Entries are shifted by one because 0 is the system default: with devices A and B, the name B
// gives 2. A name that is not in the list gives 0, and the saved name stays until the user picks
// another entry.
int audio_device_index(const std::vector<std::string>& devices, const std::string& audio_device) {
    int marked = 0;
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i] == audio_device) marked = static_cast<int>(i) + 1;
    return marked;
}

void page_audio(LauncherUiState& state, Settings& settings) {
    ImGui::PushItemWidth(520 * state.scale);
    ImGui::SliderInt("Master volume", &settings.master_volume, 0, 100, "%d%%");
    int fixed = 100;
    ImGui::BeginDisabled();
    ImGui::SliderInt("Music volume", &fixed, 0, 100, "in game");
    ImGui::SliderInt("Sound effects volume", &fixed, 0, 100, "in game");
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted("  Music / effects: use the game's own GAME OPTIONS menu (not yet linked here).");
    ImGui::PopStyleColor();

    const std::vector<std::string> devices = playback_devices();
    const int marked = audio_device_index(devices, settings.audio_device);
    const std::string preview = marked == 0 ? "System default" : devices[marked - 1];
    if (ImGui::BeginCombo("Output device", preview.c_str())) {
        if (ImGui::Selectable("System default", marked == 0)) settings.audio_device.clear();
        for (size_t i = 0; i < devices.size(); ++i) {
            // The index keeps the entries' ImGui IDs apart when two devices have the same name.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(devices[i].c_str(), marked == static_cast<int>(i) + 1))
                settings.audio_device = devices[i];
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (state.in_game) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
        ImGui::TextUnformatted("The output device takes effect the next time the game starts.");
        ImGui::PopStyleColor();
    }
    ImGui::PopItemWidth();
}
