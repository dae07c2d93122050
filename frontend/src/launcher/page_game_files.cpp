/*
 * Shows the chosen ROM with its verdict and the places where the program keeps its files. The
 * verdict is not worked out on each pass: it is read from the launcher state and refreshed only
 * after a new ROM is picked or on request.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"
#include "frontend/src/launcher/launcher_status.h"

void page_game_files(Settings& settings, LauncherUiState& state) {
    const LauncherServices& services = launcher_services();
    ImGui::TextUnformatted("ROM:");
    ImGui::SameLine();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(settings.rom.empty() ? "(none)" : settings.rom.string().c_str());
    ImGui::PopTextWrapPos();
    ImGui::PushStyleColor(ImGuiCol_Text, state.rom_verified ? palette::vec(palette::rgba(90, 220, 110))
                                                            : palette::vec(palette::rgba(240, 110, 90)));
    ImGui::TextUnformatted(state.rom_status.c_str());
    ImGui::PopStyleColor();
    // The button stands first in the condition so that it is drawn even when no file dialog is
    // set. A cancelled dialog returns no path and leaves the ROM and its verdict as they were.
    if (ImGui::Button("Select ROM ...") && services.pick_rom_file) {
        if (std::optional<std::filesystem::path> chosen = services.pick_rom_file()) {
            settings.rom = *chosen;
            refresh_rom_status(state, settings);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Verify again")) refresh_rom_status(state, settings);
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted("Accepted: VXL Kestrune (USA) in .z64, .n64 or .v64 byte order (SHA-256 checked).");
    // With no folder service the path is empty, and the lines below show bare relative names such
    // as "kestrune.ini".
    const std::filesystem::path folder = services.data_folder ? services.data_folder() : std::filesystem::path();
    ImGui::Text("Settings: %s", (folder / "kestrune.ini").string().c_str());
    ImGui::Text("Log: %s", (folder / "kestrune.log").string().c_str());
    ImGui::Text("Saves: %s (one Controller Pak per controller: records, created players, options)",
                (folder / "saves").string().c_str());
    ImGui::PopStyleColor();
}
