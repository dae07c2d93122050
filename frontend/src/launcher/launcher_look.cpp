/*
 * Paints the shared screen elements in canvas units and provides the small ImGui widgets used by
 * the pages. The painting helpers take their target from canvas_list and turn positions into
 * pixels with canvas_point, so the scale and offsets in LauncherUiState must be set before they
 * run. page_frame opens the window in which a page body places its widgets, and confirm_popup adds
 * a modal on top. The code needs a current ImGui context, and the widgets must be called within a
 * frame.
 */
#include "frontend/src/launcher/launcher_look.h"

#include <imgui_internal.h>

#include <SDL2/SDL_scancode.h>

#include <cfloat>
#include <cmath>

namespace {

// Shared by the painting helpers and not owned: whoever sets it must put null back before the list
// is destroyed, as is done when a local list is painted into a texture.
ImDrawList* canvas_override = nullptr;

ImDrawList* canvas_list() { return canvas_override ? canvas_override : ImGui::GetBackgroundDrawList(); }

} // namespace

void set_canvas_draw_list(ImDrawList* list) { canvas_override = list; }

ImVec2 canvas_point(const LauncherUiState& state, float x, float y) {
    // With scale 0.8 and offsets 0 and 30, canvas point (800, 40) becomes pixel (640, 62).
    return ImVec2(state.offset_x + x * state.scale, state.offset_y + y * state.scale);
}

void draw_text(const LauncherUiState& state, float size, float x, float y, ImU32 colour, const std::string& text,
               float align, float spacing) {
    if (text.empty()) return;
    const float pixels = size * state.scale;
    ImFont* font = ui_font(pixels);
    const float width = font->CalcTextSizeA(pixels, FLT_MAX, 0.0f, text.c_str()).x;
    const float n = static_cast<float>(text.size());
    const float spacing_px = text.size() < 2 ? 0.0f : spacing * state.scale;
    const ImVec2 anchor = canvas_point(state, x, y);
    // align 0 starts at x, 0.5 centres on it and 1 ends there. The gaps count in the width: 100
    // pixels of text with 5 ASCII letters and 4-pixel gaps is 116 wide, so centring starts 58
    // pixels left of x.
    float pen = anchor.x - (width + (n - 1) * spacing_px) * align;
    ImDrawList* list = canvas_list();
    // AddText has no letter spacing, so only unspaced text can go out in one call; the loop below
    // places spaced text character by character.
    if (spacing == 0.0f) {
        list->AddText(font, pixels, ImVec2(pen, anchor.y), colour, text.c_str());
        return;
    }
    const char* cursor = text.c_str();
    const char* end = cursor + text.size();
    while (cursor < end) {
        unsigned int c = 0;
        const int length = ImTextCharFromUtf8(&c, cursor, end);
        // Moves on by at least one byte, so the loop ends even if the decoder reports no length.
        const char* next = cursor + (length > 0 ? length : 1);
        list->AddText(font, pixels, ImVec2(pen, anchor.y), colour, cursor, next);
        pen += font->CalcTextSizeA(pixels, FLT_MAX, 0.0f, cursor, next).x + spacing * state.scale;
        cursor = next;
    }
}

void draw_title_text(const LauncherUiState& state, float size, float x, float y, ImU32 top, ImU32 bottom,
                     const std::string& text, float align) {
    const float pixels = size * state.scale;
    ImFont* font = ui_font(pixels);
    const float width = font->CalcTextSizeA(pixels, FLT_MAX, 0.0f, text.c_str()).x;
    const ImVec2 anchor = canvas_point(state, x, y);
    const ImVec2 pos(anchor.x - width * align, anchor.y);
    // The unit for the shadow and outline offsets grows with the text: size 112 gives 1.344 canvas
    // units.
    const float u = size * 0.012f * state.scale;
    ImDrawList* list = canvas_list();
    // Later text covers earlier text, so the order is shadow, then the outline made of 24 shifted
    // copies, then the face.
    list->AddText(font, pixels, ImVec2(pos.x + 4 * u, pos.y + 5 * u), IM_COL32(0, 0, 0, 150), text.c_str());
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            if (i != 0 || j != 0)
                list->AddText(font, pixels, ImVec2(pos.x + i * u, pos.y + j * u), IM_COL32(70, 14, 6, 255),
                              text.c_str());
    // Remembers where the face's vertices begin, so that the gradient recolours them and leaves
    // the shadow and outline alone.
    const int first = list->VtxBuffer.Size;
    list->AddText(font, pixels, pos, top, text.c_str());
    ImGui::ShadeVertsLinearColorGradientKeepAlpha(list, first, list->VtxBuffer.Size,
                                                  ImVec2(pos.x, anchor.y + 0.2f * pixels),
                                                  ImVec2(pos.x, anchor.y + 0.9f * pixels), top, bottom);
}

void draw_header(const LauncherUiState& state, bool with_tag_line) {
    draw_text(state, 34, 800, 40, palette::gold, "UNOFFICIAL PC PORT", 0.5f, 5);
    draw_title_text(state, 112, 800, 84, palette::rgba(255, 230, 90), palette::rgba(255, 110, 20), "KESTRUNE RECOMP",
                    0.5f);
    // Corner colours go clockwise from the top left, so the bar runs from red on the left to
    // orange on the right.
    canvas_list()->AddRectFilledMultiColor(canvas_point(state, 330, 230), canvas_point(state, 1270, 236), palette::red,
                                           palette::rgba(255, 140, 40), palette::rgba(255, 140, 40), palette::red);
    if (with_tag_line)
        draw_text(state, 26, 800, 248, palette::rgba(205, 212, 228), "STATIC RECOMPILATION  \xC2\xB7  BRING YOUR OWN ROM",
                  0.5f, 4);
}

void draw_background(const LauncherUiState& state, float width, float height) {
    ImDrawList* list = canvas_list();
    const ImU32 top = palette::rgba(10, 16, 40), bottom = palette::rgba(28, 18, 30);
    // Uses the full output size in pixels rather than canvas points, so the gradient also fills
    // margins outside the canvas.
    list->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(width, height), top, top, bottom, bottom);
    int n = 0;
    // Gives six lamps, at x 120, 380, 640, 900, 1160 and 1420, alternating between y 50 and 80.
    for (float x = 120; x < 1680; x += 260, ++n) {
        const float y = (n % 2 == 0) ? 50.0f : 80.0f;
        const ImVec2 centre = canvas_point(state, x, y);
        // Six faint discs with radii from 36 down to 6 lie on top of each other, so the glow grows
        // stronger towards the centre.
        for (float r = 36; r >= 6; r -= 6) list->AddCircleFilled(centre, r * state.scale, palette::rgba(150, 190, 255, 14), 24);
        list->AddCircleFilled(centre, 5 * state.scale, palette::rgba(235, 245, 255), 16);
    }
    for (float y : {150.0f, 220.0f, 290.0f})
        list->AddRectFilled(canvas_point(state, 0, y), canvas_point(state, 1600, y + 40), palette::rgba(30, 40, 80, 50));
    const ImU32 floor_top = palette::rgba(120, 60, 24, 150), floor_bottom = palette::rgba(70, 32, 12, 230);
    list->AddRectFilledMultiColor(canvas_point(state, 0, 700), canvas_point(state, 1600, 900), floor_top, floor_top,
                                  floor_bottom, floor_bottom);
    list->AddLine(canvas_point(state, 0, 700), canvas_point(state, 1600, 700), palette::rgba(240, 220, 200, 90),
                  3 * state.scale);
    // With y pointing down, the angles from pi to 2 pi form the upper half of the circle, which
    // stands on the canvas's bottom edge and reaches up to y 640.
    list->PathArcTo(canvas_point(state, 800, 900), 260 * state.scale, IM_PI, 2 * IM_PI, 64);
    list->PathStroke(palette::rgba(240, 220, 200, 70), 0, 3 * state.scale);
}

void draw_hint(const LauncherUiState& state, float x, ImU32 colour, const char* letter, const char* label) {
    canvas_list()->AddCircle(canvas_point(state, x, 860), 19 * state.scale, colour, 32, 3 * state.scale);
    draw_text(state, 26, x, 845, colour, letter, 0.5f);
    draw_text(state, 26, x + 32, 845, palette::text, label);
}

void draw_hints(const LauncherUiState& state, const char* left, const char* right) {
    draw_hint(state, 1250, palette::rgba(70, 200, 90), "A", left);
    draw_hint(state, 1420, palette::rgba(230, 60, 60), "B", right);
    draw_text(state, 20, 30, 840, palette::muted, std::string("v") + product_version);
    std::string upper = product_name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    draw_text(state, 20, 30, 864, palette::muted, upper);
}

void page_frame(LauncherUiState& state, Settings&, const std::function<void()>& body) {
    ImDrawList* list = canvas_list();
    list->AddRectFilled(canvas_point(state, 110, 290), canvas_point(state, 1490, 810), palette::panel_fill,
                        14 * state.scale);
    list->AddRect(canvas_point(state, 110, 290), canvas_point(state, 1490, 810), palette::panel_border,
                  14 * state.scale, 0, 2 * state.scale);
    // Position and size are set on each call, so the window follows a changed canvas scale. It
    // spans 140 to 1460 by 310 to 790, inside the panel's border.
    ImGui::SetNextWindowPos(canvas_point(state, 140, 310));
    ImGui::SetNextWindowSize(ImVec2(1320 * state.scale, 480 * state.scale));
    ImGui::PushFont(ui_font(28 * state.scale));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;
    // ImGui requires End after Begin even when Begin returns false, so only the body depends on
    // the result. The font is popped after End to match the push before Begin.
    if (ImGui::Begin("##page", nullptr, flags)) body();
    ImGui::End();
    ImGui::PopFont();
}

void enter_activates_focused_item() {
    ImGuiIO& io = ImGui::GetIO();
    // KeysDown is indexed by SDL scancode here. Key states must be final before this call: the
    // launcher clears swallowed keys first, so an Enter that has just been bound does not also
    // activate the focused item.
    if (io.KeysDown[SDL_SCANCODE_RETURN] || io.KeysDown[SDL_SCANCODE_KP_ENTER])
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
}

void take_page_focus() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::FocusWindow(window);
    // The second argument forces a fresh choice of item even if the window had one from an earlier
    // visit.
    ImGui::NavInitWindow(window, true);
    // ImGui hides the focus highlight after mouse use; this shows it again, so the user sees where
    // the focus is.
    ImGui::GetCurrentContext()->NavDisableHighlight = false;
}

bool combo_from_list(const char* label, int& index, const std::vector<std::string>& entries) {
    if (entries.empty()) return false;
    // Only the preview is clamped: index 7 with three entries shows the last one, and index itself
    // changes only when the user picks an entry.
    const int shown = std::clamp(index, 0, static_cast<int>(entries.size()) - 1);
    bool picked = false;
    if (ImGui::BeginCombo(label, entries[shown].c_str())) {
        for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
            // Ids come from the position, so entries with equal text remain separate items.
            ImGui::PushID(i);
            if (ImGui::Selectable(entries[i].c_str(), i == index)) {
                index = i;
                picked = true;
            }
            if (i == index) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

float combo_width(float minimum, const std::vector<std::vector<std::string>>& lists) {
    float widest = 0;
    for (const std::vector<std::string>& entries : lists)
        for (const std::string& entry : entries) widest = std::max(widest, ImGui::CalcTextSize(entry.c_str()).x);
    // The preview sits inside the frame's padding, left of the square arrow button.
    return std::max(minimum, widest + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight());
}

void confirm_popup(LauncherUiState& state, int& action, const char* popup_id, const char* message,
                   const char* confirm_label, int action_value) {
    ImGui::SetNextWindowPos(canvas_point(state, 800, 560), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
    // Draws nothing until the popup has been opened under the same id. EndPopup may be called only
    // after this returned true, hence the early return.
    if (!ImGui::BeginPopupModal(popup_id, nullptr, flags)) return;
    const bool appearing = ImGui::IsWindowAppearing();
    ImGui::TextUnformatted(message);
    ImGui::Spacing();
    const ImVec2 size(260 * state.scale, 64 * state.scale);
    if (ImGui::Button(confirm_label, size)) action = action_value;
    ImGui::SameLine();
    // Focus goes to the next item, Cancel, in the popup's first frame, so an immediate Enter does
    // not confirm. The calls after the button make it the navigation item at once and show its
    // highlight.
    if (appearing) ImGui::SetKeyboardFocusHere();
    bool close = ImGui::Button("Cancel", size);
    if (appearing) {
        ImGui::SetItemDefaultFocus();
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
        ImGui::GetCurrentContext()->NavDisableHighlight = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // Cancel input is ignored in the first frame, so a press from before the popup appeared does
    // not close it at once. A down duration of 0 means the gamepad button went down in this frame,
    // so holding it does not count again.
    if (!appearing && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) ||
                       (io.NavInputs[ImGuiNavInput_Cancel] > 0.0f && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f)))
        close = true;
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

std::string to_decimal(int value) { return std::to_string(value); }
