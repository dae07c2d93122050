/*
 * Draws the graphics choices and translates between stored settings and combo positions. For most
 * choices a small function turns the setting into an index, the combo changes a local copy, and
 * the setting is written only when the combo reports a change, so a stored value the page doesn't
 * know survives being looked at. The display mode combo works on its setting directly. The render
 * GPU list also has to show a saved adapter that is no longer present.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {
// Position in this array is the combo index, and 0 stands for following the window.
// resolution_entries and resolution_index both rely on this order, and the latter on the length of
// five.
constexpr int resolution_heights[] = {0, 720, 1080, 1440, 2160};

int desktop_height() {
    SDL_DisplayMode mode;
    // On failure the height is 0, which is below every fixed resolution, so each of them is then
    // marked as above the display.
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
    return mode.h;
}

const std::vector<std::string>& adapter_names() {
    // The optional tells "not asked yet" from "asked, none found". The adapters are asked for once
    // per process, so a service set after the first drawing of this page is not noticed.
    static std::optional<std::vector<std::string>> names;
    if (!names) {
        const LauncherServices& services = launcher_services();
        names = services.display_adapters ? services.display_adapters() : std::vector<std::string>{};
    }
    return *names;
}

void muted(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
} // namespace

std::vector<std::string> resolution_entries(int desktop) {
    std::vector<std::string> entries;
    for (int height : resolution_heights) {
        if (height == 0) {
            entries.push_back("Automatic (follow window)");
            continue;
        }
        std::string entry = to_decimal(height) + "p";
        // On a 1080 pixel high desktop 720p and 1080p stay plain, while 1440p and 2160p get the
        // remark.
        if (desktop < height) entry += "  (above display, supersampled)";
        entries.push_back(entry);
    }
    return entries;
}

int resolution_index(int resolution) {
    for (int i = 0; i < 5; ++i)
        if (resolution_heights[i] == resolution) return i;
    // A height that is not offered, such as 900, shows as automatic.
    return 0;
}

// This and msaa_for_index are inverses for the offered values: 4 samples give index 2, and 1 << 2
// gives 4 again. Index 0 needs its own case because 1 << 0 would be 1, not off.
int msaa_index(int msaa) { return msaa == 8 ? 3 : msaa == 4 ? 2 : msaa == 2 ? 1 : 0; }
int msaa_for_index(int index) { return index <= 0 ? 0 : 1 << index; }

int upscale2d_index(const Settings& settings) {
    auto found = settings.other_keys.find("upscale2d");
    // A missing key means the middle choice, but a text that is not a number reads as 0, the
    // original resolution. A value of "7" is held to 2.
    if (found == settings.other_keys.end()) return 1;
    return std::clamp(std::atoi(found->second.c_str()), 0, 2);
}

int filtering_index(const Settings& settings) {
    auto found = settings.other_keys.find("three_point");
    return (found != settings.other_keys.end() && found->second == "0") ? 1 : 0;
}

GpuChoice render_gpu_choice(const std::vector<std::string>& adapters, const std::string& render_gpu) {
    GpuChoice choice;
    choice.entries.push_back("Automatic");
    for (size_t i = 0; i < adapters.size(); ++i) {
        choice.entries.push_back(adapters[i]);
        if (!render_gpu.empty() && adapters[i] == render_gpu) choice.selected = static_cast<int>(i) + 1;
    }
    // A saved adapter that is not found is added as the last entry, so the user sees why it isn't
    // used. With adapters A and B and the saved name C, the entries are Automatic, A, B and C with
    // its remark, and selected is 3.
    if (!render_gpu.empty() && choice.selected == 0) {
        choice.entries.push_back(render_gpu + "  (not on this system: automatic)");
        choice.selected = static_cast<int>(choice.entries.size()) - 1;
        choice.missing_added = true;
    }
    return choice;
}

void page_graphics(LauncherUiState& state, Settings& settings) {
    // What this version does with these choices: the window follows them, the renderer
    // that would use the rest is not part of it yet. (The in-game menu is drawn by that
    // renderer, so it never shows this.)
    if (!state.in_game) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
        ImGui::TextWrapped("The game's pictures are not drawn in this version yet: render resolution, anti-aliasing, "
                           "2D sprites, texture filtering and the render GPU are kept for the renderer.");
        ImGui::PopStyleColor();
    }
    ImGui::PushItemWidth(520 * state.scale);

    int aspect = settings.widescreen ? 1 : 0;
    if (combo_from_list("Aspect ratio", aspect, {"Original 4:3", "True 16:9 widescreen"}))
        settings.widescreen = aspect == 1;
    muted("  16:9 widens live play only; menus and stats screens stay 4:3.");

    combo_from_list("Display mode", settings.window_mode,
                    {"Windowed", "Borderless fullscreen", "Exclusive fullscreen"});

    int resolution = resolution_index(settings.resolution);
    if (combo_from_list("Render resolution", resolution, resolution_entries(desktop_height())))
        settings.resolution = resolution_heights[resolution];

    int msaa = msaa_index(settings.msaa);
    if (combo_from_list("Anti-aliasing", msaa, {"Off", "MSAA 2x", "MSAA 4x", "MSAA 8x"}))
        settings.msaa = msaa_for_index(msaa);

    int upscale = upscale2d_index(settings);
    if (combo_from_list("2D sprites", upscale, {"Original resolution", "Upscale scaled sprites", "Upscale all"}))
        settings.other_keys["upscale2d"] = to_decimal(upscale);

    int filtering = filtering_index(settings);
    // The key says whether three-point filtering is on, so it runs against the index: entry 0
    // stores "1" and entry 1 stores "0".
    if (combo_from_list("Texture filtering", filtering, {"N64 3-point (original)", "Standard bilinear"}))
        settings.other_keys["three_point"] = filtering == 1 ? "0" : "1";

    // Worked out before the combo and not changed by it, so a new pick is marked from the next
    // pass on.
    const GpuChoice gpu = render_gpu_choice(adapter_names(), settings.render_gpu);
    if (ImGui::BeginCombo("Render GPU", gpu.entries[gpu.selected].c_str())) {
        for (int i = 0; i < static_cast<int>(gpu.entries.size()); ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(gpu.entries[i].c_str(), i == gpu.selected)) {
                // Automatic is stored as an empty name. Picking the missing adapter's entry
                // changes nothing, because its text carries the remark and would no longer be a
                // plain adapter name.
                if (i == 0) settings.render_gpu.clear();
                else if (!(gpu.missing_added && i == static_cast<int>(gpu.entries.size()) - 1))
                    settings.render_gpu = gpu.entries[i];
            }
            if (i == gpu.selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    muted("  Automatic = the renderer's choice; a named GPU runs Vulkan on that GPU only.");

    // This port renders with Vulkan only: "Automatic" (the d3d12 value) resolves to Vulkan.
    const bool vulkan = get_setting(settings, "graphics_api") == "vulkan";
    const char* apis[] = {"Automatic (default)", "Vulkan"};
    if (ImGui::BeginCombo("Graphics API", apis[vulkan ? 1 : 0])) {
        for (int i = 0; i < 2; ++i) {
            ImGui::PushID(i);
            if (ImGui::Selectable(apis[i], (vulkan ? 1 : 0) == i))
                settings.other_keys["graphics_api"] = i == 1 ? "vulkan" : "d3d12";
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    muted("  Both entries render with Vulkan on Linux.");

    // A local that backs a greyed-out box: it shows a fixed state and no setting is read or
    // written.
    bool vsync = true;
    ImGui::BeginDisabled();
    ImGui::Checkbox("VSync", &vsync);
    ImGui::EndDisabled();
    muted("Original 60 Hz game timing.  In game: F10 = 16:9, F11 / Alt+Enter = fullscreen.");
    if (state.in_game) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
        ImGui::TextUnformatted("Render GPU and Graphics API take effect the next time the game starts.");
        ImGui::PopStyleColor();
    }
    ImGui::PopItemWidth();
}
