// The look shared by the launcher and the in-game menu: palette, UI font and style, the
// painting helpers on the 1600 x 900 canvas, and the small widgets the pages share.
#pragma once

#include "frontend/src/launcher/launcher_navigation.h"
#include "frontend/src/launcher/launcher_ui_state.h"
#include "frontend/src/settings/settings.h"

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace palette {
constexpr ImU32 rgba(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
constexpr ImU32 gold = rgba(255, 196, 40);
constexpr ImU32 orange = rgba(255, 128, 20);
constexpr ImU32 panel_fill = rgba(20, 34, 78, 235);
constexpr ImU32 panel_border = rgba(70, 110, 190);
constexpr ImU32 text = rgba(235, 240, 250);
constexpr ImU32 muted = rgba(150, 165, 200);
constexpr ImU32 red = rgba(225, 40, 40);
constexpr ImU32 notice = rgba(240, 120, 90);
// The in-game menu's veil over the whole game picture.
constexpr ImU32 menu_backdrop = rgba(4, 8, 24, 205);
inline ImVec4 vec(ImU32 colour) { return ImGui::ColorConvertU32ToFloat4(colour); }
} // namespace palette

constexpr const char* product_name = "KestruneRecomp";
constexpr const char* product_version = "0.1.2";

// Applies the style and navigation flags to the current ImGui context and bakes the UI
// font (the file, else ImGui's default font) at every size the screens use, for the
// canvas scale given (1 when it is not known yet). The file is read once per process and
// shared by every context and size. Returns the page font.
ImFont* load_ui_font(const std::filesystem::path& font_file, float scale = 1.0f);

// Bakes the fonts again when the canvas scale changed since the last bake, so that text
// is drawn at the size it was rasterised at. Call before the frame starts (the atlas is
// locked during a frame); true when the atlas changed and the renderer's font texture
// must be made again (upload_ui_fonts).
bool prepare_ui_fonts(float scale);

// Makes the SDL renderer's font texture from the baked atlas and frees the atlas's pixels
// and font data, which only that upload needed (the fonts stay usable).
void upload_ui_fonts();

// The baked font closest to a pixel size.
ImFont* ui_font(float pixel_size);

// Forgets the fonts of the current ImGui context (before the context is destroyed).
void release_ui_fonts();

// Where draw_text, draw_title_text, draw_header and draw_background paint: the given list,
// or ImGui's background list when null.
void set_canvas_draw_list(ImDrawList* list);

// Canvas point and length to pixels.
ImVec2 canvas_point(const LauncherUiState& state, float x, float y);

void draw_text(const LauncherUiState& state, float size, float x, float y, ImU32 colour, const std::string& text,
               float align = 0.0f, float spacing = 0.0f);
void draw_title_text(const LauncherUiState& state, float size, float x, float y, ImU32 top, ImU32 bottom,
                     const std::string& text, float align);
void draw_header(const LauncherUiState& state, bool with_tag_line);
void draw_background(const LauncherUiState& state, float width, float height);
void draw_tile_icon(const LauncherUiState& state, TileIcon icon, float cx, float cy, float c, ImU32 colour);
// The pulsing glow around a tile is drawn with it unless with_glow is false (the loop
// then draws it in a layer of its own, see draw_glow).
void draw_tile(const LauncherUiState& state, const TileRow& tile, bool selected, float t, bool with_glow = true);
// Five outlines grown by 10, 8, 6, 4 and 2 around a canvas rectangle.
void draw_glow(ImDrawList* list, const LauncherUiState& state, float x, float y, float w, float h, ImU32 colour);
void draw_hint(const LauncherUiState& state, float x, ImU32 colour, const char* letter, const char* label);
void draw_hints(const LauncherUiState& state, const char* left, const char* right);

// The panel and the "##page" window at the page geometry, with the page font; the body
// runs inside the window. A body taller than the window gets a vertical scrollbar (and
// keyboard or gamepad focus scrolls to the item it moves to).
void page_frame(LauncherUiState& state, Settings& settings, const std::function<void()>& body);

// Enter and keypad Enter activate the focused item as Space and the gamepad's A do. Call
// after the platform backend's new frame (which resets the navigation inputs) and before
// ImGui's.
void enter_activates_focused_item();

// Inside a page window: gives it the keyboard and gamepad focus, on its first item.
void take_page_focus();

bool combo_from_list(const char* label, int& index, const std::vector<std::string>& entries);

// The width of combo boxes that share a column: at least minimum, and enough for the
// longest entry of any of the lists, so that no choice is shown cut short.
float combo_width(float minimum, const std::vector<std::vector<std::string>>& lists);

// The modal confirmation popup; the confirm button stores action_value into action.
void confirm_popup(LauncherUiState& state, int& action, const char* popup_id, const char* message,
                   const char* confirm_label, int action_value);

std::string to_decimal(int value);

// Pixel size of a canvas length.
inline float scaled(const LauncherUiState& state, float length) { return length * state.scale; }
