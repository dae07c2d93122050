/*
 * Shows the launcher's update tile, its about page and the page that offers a new release. The
 * updater's status drives all of it: draw_update_tile turns the state number into colours and
 * texts, and activate_update_tile uses the same state to start a check, open the update page or
 * open the release in a browser. The page then starts the install and follows its stages.
 * Everything is redrawn from the current status each frame; what passes from the tile to the page
 * is state.page and state.focus_request.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"
#include "frontend/src/launcher/launcher_status.h"
#include "gamemodule/updater/update_install.h"
#include "gamemodule/updater/update_threads.h"

#include <imgui_internal.h>

#include <cmath>
#include <cstdio>

namespace {
// Used only in the about page's text; changing it does not redirect the check.
constexpr const char* release_host = "github.com";

// A wrap position of 0 means the window's right edge. TextUnformatted prints the text as it is, so
// a percent sign in it does no harm.
void muted(const std::string& text, bool wrapped = false) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
    if (wrapped) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    if (wrapped) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void gold(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void start_check(const Settings& settings) {
    start_update_check(launcher_services().updater, update_repository_setting(settings));
}

// The reason is dropped, as the tile needs only yes or no.
bool can_install(const UpdateStatus& status) {
    std::string reason;
    return update_can_install(launcher_services().updater, status, reason);
}

// The service may be unset, which counts as not started from there.
bool started_by_yarrowgate() {
    const UpdaterServices& updater = launcher_services().updater;
    return updater.launched_by_yarrowgate && updater.launched_by_yarrowgate();
}

// Does nothing when no opener is set or the release has no page.
void open_page(const std::string& url) {
    const LauncherServices& services = launcher_services();
    if (services.open_url && !url.empty()) services.open_url(url);
}

// Takes the install stage as a number, so the cases must stay in step with the InstallStage
// constants; any other value gives an empty text.
const char* stage_text(int stage) {
    switch (stage) {
    case 1: return "Downloading";
    case 2: return "Checking the download";
    case 3: return "Unpacking";
    case 4: return "Installing";
    case 5: return "Installed - restarting";
    default: return "";
    }
}
} // namespace

// Must directly follow the item it is meant for, since it works on ImGui's last item.
// SetItemDefaultFocus acts only while the window is being initialised for navigation, so
// SetFocusID sets the focus in any case; the two flags then show the highlight and keep a resting
// mouse from taking over.
void focus_last_item() {
    ImGui::SetItemDefaultFocus();
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
}

void page_about(Settings& settings) {
    ImGui::Text("%s  v%s", product_name, product_version);
    if (started_by_yarrowgate()) {
        muted("Started from Yarrowgate: it installs updates, so this program does not check for them.");
    } else {
        bool enabled = update_check_enabled(settings);
        // The checkbox edits a local copy, so the setting is written only on a change. Switching
        // it on also checks at once; switching it off leaves a running check alone.
        if (ImGui::Checkbox("Check for updates when the launcher opens", &enabled)) {
            settings.other_keys["update_check"] = enabled ? "1" : "0";
            if (enabled) start_check(settings);
        }
        ImGui::SameLine();
        // Works with the automatic check switched off too.
        if (ImGui::Button("Check now")) start_check(settings);
        muted(std::string("Asks ") + release_host + "/" + update_repository_setting(settings) +
                  " for its latest release (no personal data); an update installs only when you choose it.",
              true);
    }
    muted("Linux x64, Vulkan");
    ImGui::Separator();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted("A native port made by statically recompiling the original Nintendo 64 program. It needs "
                           "your own VXL Kestrune (USA) ROM; no game data is included.");
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    gold("Built with");
    ImGui::BulletText("The project's own static recompilers for the game code and the RSP microcode (MIT)");
    ImGui::BulletText("Its console runtime: libultra emulation, joybus and controller paks (MIT)");
    ImGui::BulletText("Its Vulkan render interface, with volk (MIT); the game's renderer comes in a later version");
    ImGui::BulletText("SDL2 (zlib), Dear ImGui (MIT) and the Roboto font (Apache-2.0)");
    ImGui::Spacing();
    muted("Unofficial fan project. The names of the game and of the league identify the game only and belong to "
          "their owners; this program is not affiliated with or endorsed by them.",
          true);
}

// States 4 (no release) and 5 (failed) share the default title with the idle state, because
// selecting the tile then starts a new check; the subtitle tells them apart.
std::string update_tile_title(int state) {
    switch (state) {
    case 1: return "CHECKING...";
    case 2: return "UP TO DATE";
    case 3: return "UPDATE AVAILABLE";
    default: return "CHECK UPDATES";
    }
}

// The result may be empty: in the idle state with the automatic check on and no Yarrowgate there
// is nothing to say.
std::string update_tile_subtitle(const UpdateStatus& status, const Settings& settings, bool can_install_here,
                                 bool yarrowgate) {
    std::string text;
    switch (status.state) {
    case 1: text = "Asking GitHub for the latest release"; break;
    case 2: text = std::string("v") + product_version + " is the latest release"; break;
    case 3:
        text = can_install_here ? "Select to install " + status.latest
                                : "Select to download " + status.latest + " (GitHub)";
        break;
    case 4: text = "No published release found"; break;
    case 5: text = "Could not check: " + status.error; break;
    default:
        if (yarrowgate) text = "Yarrowgate installs updates";
        else if (!update_check_enabled(settings)) text = "Automatic check is off (ABOUT)";
        break;
    }
    // Keeps the tile's line short, above all for error messages of unknown length. 42 bytes stay
    // as they are; anything longer becomes its first 41 bytes and three dots.
    if (text.size() > 42) text = text.substr(0, 41) + "...";
    return text;
}

// An available update glows even when the tile is not selected. The alpha pulses from 10 to 50 in
// green, or from 8 to 40 in gold for a mere selection.
void draw_update_tile_glow(ImDrawList* list, const LauncherUiState& state, int s, bool selected, float t) {
    if (!selected && s != 3) return;
    const float p = std::sin(4 * t) * 0.4f + 0.6f;
    draw_glow(list, state, 1050, 720, 440, 90,
              s == 3 ? palette::rgba(90, 230, 110, static_cast<int>(p * 50))
                     : palette::rgba(255, 190, 40, static_cast<int>(p * 40)));
}

void draw_update_tile(LauncherUiState& state, const Settings& settings, bool selected, float t, bool with_glow) {
    // Read once, so that colours, title and subtitle of one frame all describe the same state.
    const UpdateStatus status = current_update_status();
    const int s = status.state;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float x = 1050, y = 720, w = 440, h = 90, k = state.scale;
    if (with_glow) draw_update_tile_glow(list, state, s, selected, t);
    ImU32 top, bottom;
    // Green wins over the selection colours, so on a selected tile with an update only the border
    // and the glow's absence or presence of gold matter; the border below turns gold.
    if (s == 3) top = palette::rgba(24, 80, 40), bottom = palette::rgba(12, 46, 22);
    else if (selected) top = palette::rgba(60, 50, 40), bottom = palette::rgba(30, 24, 18);
    else top = palette::rgba(22, 36, 80), bottom = palette::rgba(12, 20, 50);
    const ImVec2 a = canvas_point(state, x, y), b = canvas_point(state, x + w, y + h);
    list->AddRectFilled(a, b, bottom, 12 * k);
    list->AddRectFilledMultiColor(ImVec2(a.x, a.y + 12 * k), ImVec2(b.x, b.y - 12 * k), top, top, bottom, bottom);
    list->AddRectFilled(a, ImVec2(b.x, a.y + 12 * k + 1), top, 12 * k, ImDrawFlags_RoundCornersTop);
    if (selected) list->AddRect(a, b, palette::gold, 12 * k, 0, 4 * k);
    else list->AddRect(a, b, s == 3 ? palette::rgba(90, 230, 110) : palette::panel_border, 12 * k, 0, 2 * k);

    const ImU32 icon = s == 3 ? palette::rgba(120, 240, 140) : selected ? palette::gold : palette::text;
    // The zeros are unused: the refresh icon has its own fixed place on this tile.
    draw_tile_icon(state, TileIcon::refresh, 0, 0, 0, icon);
    const ImU32 title = s == 3 ? palette::rgba(150, 255, 170) : selected ? palette::gold : palette::text;
    draw_text(state, 32, 1146, 734, title, update_tile_title(s), 0.0f, 2);
    // can_install is asked only when a release is available.
    draw_text(state, 20, 1148, 774, palette::muted,
              update_tile_subtitle(status, settings, s == 3 && can_install(status), started_by_yarrowgate()));
}

// With a release available, opens the update page if it can be installed here, otherwise the
// release's web page. A running check is left to finish; every other state, a failed check
// included, starts a new one.
void activate_update_tile(LauncherUiState& state, const Settings& settings) {
    const UpdateStatus status = current_update_status();
    if (status.state == UpdateStateAvailable) {
        if (can_install(status)) {
            state.page = PageUpdate;
            state.focus_request = true;
            // Drops the focus of the current window, so that the update page can claim it for its
            // first button through focus_request.
            ImGui::FocusWindow(nullptr);
        } else {
            open_page(status.release_page);
        }
        return;
    }
    if (status.state == UpdateStateChecking) return;
    start_check(settings);
}

void page_update_available(const UpdateStatus& status, const UpdateInstallStatus& install, Settings& settings,
                           LauncherUiState& state) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::rgba(150, 255, 170)));
    ImGui::Text("%s %s is available", product_name, status.latest.c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    char have[64];
    std::snprintf(have, sizeof have, "(you have v%s)", product_version);
    muted(have);
    char line[1024];
    // snprintf cuts an overlong asset name at the buffer's end. The size is divided by 1024 *
    // 1024, so 52428800 bytes show as 50.0 MB.
    std::snprintf(line, sizeof line,
                  "Downloads %s (%.1f MB) from GitHub, checks its SHA-256, installs it here and restarts. Your ROM, "
                  "settings and saves are kept.",
                  status.asset_name.c_str(), static_cast<double>(status.asset_size) / 1048576.0);
    muted(line, true);
    // While an install runs the bar replaces the buttons, so it cannot be started a second time
    // from here. After a failure the buttons return for another try, with the message below them.
    if (install.stage != InstallStageIdle && install.stage != InstallStageFailed) {
        // Only the download reports a fraction; the later stages show a full bar and differ in
        // their text.
        ImGui::ProgressBar(install.stage == InstallStageDownloading ? install.fraction : 1.0f, ImVec2(-1, 0));
        ImGui::TextUnformatted(stage_text(install.stage));
    } else {
        if (ImGui::Button("Install and restart"))
            start_update_install(launcher_services().updater, update_repository_setting(settings), status);
        // Has to stay right after the install button, which is still ImGui's last item here. The
        // request is cleared so that the focus is taken once and the user can move on from it.
        if (state.focus_request) {
            ImGui::FocusWindow(ImGui::GetCurrentWindow());
            focus_last_item();
            state.focus_request = false;
        }
        ImGui::SameLine();
        if (ImGui::Button("Release notes on GitHub")) open_page(status.release_page);
        ImGui::SameLine();
        if (ImGui::Button("Not now")) state.page = PageHome;
        if (install.stage == InstallStageFailed) {
            ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::rgba(240, 110, 90)));
            ImGui::Text("Not installed: %s. This version is unchanged.", install.message.c_str());
            ImGui::PopStyleColor();
        }
    }
    ImGui::Separator();
    gold("What's new");
    ImGui::PushTextWrapPos(0.0f);
    // The notes are outside text, so they are printed without being read as a format string.
    ImGui::TextUnformatted(status.notes.empty() ? "(no release notes)" : status.notes.c_str());
    ImGui::PopTextWrapPos();
}
