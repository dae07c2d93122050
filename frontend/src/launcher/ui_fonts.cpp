#include "frontend/src/launcher/launcher_look.h"

#include "platform/regular_file.h"

#include <imgui_impl_sdlrenderer.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// The canvas sizes of every text the screens draw, the page font's included.
constexpr float canvas_text_sizes[] = {18, 20, 22, 23, 24, 26, 28, 30, 32, 33, 34, 36, 38, 46, 112};
// From this canvas size on, texts are the screens' fixed titles and labels.
constexpr float large_text_size = 30;
constexpr ImWchar ascii_range[] = {0x20, 0x7E, 0};

struct FontSet {
    // The font file's bytes, shared by every set and every baked size; null: ImGui's
    // default font.
    const std::vector<unsigned char>* data = nullptr;
    float scale = 0.0f;
    std::map<int, ImFont*> by_pixels;
};

// Each font file is read once per process and kept. ImGui copies the bytes for every size
// it bakes; those copies go again once the texture is made (upload_ui_fonts).
const std::vector<unsigned char>* font_file_data(const std::filesystem::path& file) {
    static std::map<std::filesystem::path, std::vector<unsigned char>> files;
    if (file.empty()) return nullptr;
    auto found = files.find(file);
    if (found == files.end()) {
        const platform::RegularFileRead read = platform::read_regular_file(file);
        if (!read.text || read.text->empty()) return nullptr;
        found = files.emplace(file, std::vector<unsigned char>(read.text->begin(), read.text->end())).first;
    }
    return &found->second;
}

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
        if (set.data) {
            ImFontConfig config;
            // Sub-pixel placement matters for small text only; the large sizes are the
            // screens' own titles and labels, all in ASCII. Both keep the atlas (and the
            // texture made of it) at half the size.
            const bool large = size >= large_text_size;
            config.OversampleH = large ? 1 : 2;
            config.OversampleV = 1;
            if (large) config.GlyphRanges = ascii_range;
            config.FontDataOwnedByAtlas = false;   // ImGui copies it
            font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(set.data->data()),
                                               static_cast<int>(set.data->size()), static_cast<float>(pixels), &config);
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

void bake_and_style(FontSet& set, float scale) {
    bake(set, scale);
    apply_style();
    ImGui::GetStyle().ScaleAllSizes(scale);
}

} // namespace

ImFont* load_ui_font(const std::filesystem::path& font_file, float scale) {
    FontSet& set = font_sets()[ImGui::GetCurrentContext()];
    set.data = font_file_data(font_file);
    bake_and_style(set, scale);
    return ui_font(28.0f * scale);
}

bool prepare_ui_fonts(float scale) {
    FontSet* set = current_set();
    if (!set || std::fabs(set->scale - scale) < 0.001f) return false;
    bake_and_style(*set, scale);
    return true;
}

void upload_ui_fonts() {
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    // The texture holds the glyphs now: the atlas's pixels and its copies of the font file
    // are not needed until the next bake, which starts from the kept file again.
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->ClearTexData();
    atlas->ClearInputData();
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
