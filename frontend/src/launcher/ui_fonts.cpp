#include "frontend/src/launcher/launcher_look.h"

#include <cmath>
#include <map>
#include <system_error>

namespace {

// The canvas sizes of every text the screens draw, the page font's included.
constexpr float canvas_text_sizes[] = {18, 20, 22, 23, 24, 26, 28, 30, 32, 33, 34, 36, 38, 46, 112};

struct FontSet {
    std::filesystem::path file;
    bool use_file = false;
    float scale = 0.0f;
    std::map<int, ImFont*> by_pixels;
};

std::map<ImGuiContext*, FontSet>& font_sets() {
    static std::map<ImGuiContext*, FontSet> sets;
    return sets;
}

FontSet* current_set() {
    auto found = font_sets().find(ImGui::GetCurrentContext());
    return found == font_sets().end() ? nullptr : &found->second;
}

void bake(FontSet& set, float scale) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    set.by_pixels.clear();
    set.scale = scale;
    for (float size : canvas_text_sizes) {
        const int pixels = std::max(6, static_cast<int>(std::lround(size * scale)));
        if (set.by_pixels.count(pixels)) continue;
        ImFont* font = nullptr;
        if (set.use_file) {
            ImFontConfig config;
            config.OversampleH = 2;
            config.OversampleV = 1;
            font = atlas->AddFontFromFileTTF(set.file.string().c_str(), static_cast<float>(pixels), &config);
        }
        if (!font) {
            ImFontConfig config;
            config.SizePixels = static_cast<float>(pixels);
            font = atlas->AddFontDefault(&config);
        }
        set.by_pixels[pixels] = font;
    }
    atlas->Build();
}

void apply_style() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;

    ImGui::StyleColorsDark();
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding = ImVec2(14, 8);
    style.FrameRounding = 8;
    style.ItemSpacing = ImVec2(14, 14);
    style.GrabRounding = 8;
    using palette::rgba;
    using palette::vec;
    ImVec4* colours = style.Colors;
    colours[ImGuiCol_PopupBg] = vec(rgba(16, 26, 60, 250));
    colours[ImGuiCol_FrameBg] = vec(rgba(26, 44, 96));
    colours[ImGuiCol_FrameBgHovered] = vec(rgba(44, 70, 140));
    colours[ImGuiCol_FrameBgActive] = vec(rgba(70, 90, 160));
    colours[ImGuiCol_CheckMark] = vec(palette::gold);
    colours[ImGuiCol_SliderGrab] = vec(palette::orange);
    colours[ImGuiCol_SliderGrabActive] = vec(palette::gold);
    colours[ImGuiCol_Button] = vec(rgba(40, 64, 130));
    colours[ImGuiCol_ButtonHovered] = vec(rgba(200, 110, 30));
    colours[ImGuiCol_Header] = vec(rgba(60, 80, 150));
    colours[ImGuiCol_HeaderHovered] = vec(rgba(200, 110, 30));
    colours[ImGuiCol_TableRowBgAlt] = vec(rgba(255, 255, 255, 10));
    colours[ImGuiCol_NavHighlight] = vec(palette::gold);
}

} // namespace

ImFont* load_ui_font(const std::filesystem::path& font_file) {
    apply_style();
    FontSet& set = font_sets()[ImGui::GetCurrentContext()];
    set.file = font_file;
    std::error_code error;
    set.use_file = !font_file.empty() && std::filesystem::is_regular_file(font_file, error);
    bake(set, 1.0f);
    return ui_font(28.0f);
}

bool prepare_ui_fonts(float scale) {
    FontSet* set = current_set();
    if (!set || std::fabs(set->scale - scale) < 0.001f) return false;
    bake(*set, scale);
    apply_style();
    ImGui::GetStyle().ScaleAllSizes(scale);
    return true;
}

ImFont* ui_font(float pixel_size) {
    FontSet* set = current_set();
    if (!set || set->by_pixels.empty()) return ImGui::GetFont();
    const int wanted = static_cast<int>(std::lround(pixel_size));
    auto above = set->by_pixels.lower_bound(wanted);
    if (above == set->by_pixels.end()) return std::prev(above)->second;
    if (above == set->by_pixels.begin() || above->first == wanted) return above->second;
    auto below = std::prev(above);
    return (wanted - below->first) < (above->first - wanted) ? below->second : above->second;
}

void release_ui_fonts() { font_sets().erase(ImGui::GetCurrentContext()); }
