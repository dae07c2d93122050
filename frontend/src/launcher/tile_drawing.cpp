/*
 * Draws the launcher's tiles, their icons and the glow around a tile into ImGui's background draw
 * list, which lies behind all ImGui windows. draw_tile paints glow, body, border, icon and label
 * in that order; draw_tile_icon builds an IconPen and passes it to the function for the chosen
 * icon. Positions in canvas units go through canvas_point, and lengths are multiplied by
 * state.scale. Nothing is kept between calls, so the tiles have to be drawn again each frame, and
 * later shapes cover earlier ones.
 */
#include "frontend/src/launcher/launcher_look.h"

#include <cmath>

namespace {

// Maps an icon's own units to the screen: (0, 0) is its centre and 1 is c canvas units. With cx
// 500 and c 30, at(-1.3f, 0) lies at canvas x 461. len grows with the icon, while px gives the
// same thickness or rounding at every icon size. The state is held by reference, so a pen must not
// outlive it.
struct IconPen {
    const LauncherUiState& state;
    float cx, cy, c;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    ImVec2 at(float x, float y) const { return canvas_point(state, cx + x * c, cy + y * c); }
    float len(float units) const { return units * c * state.scale; }
    float px(float canvas_units) const { return canvas_units * state.scale; }
};

// Painted back to front: the shadow, shifted right and down, then the body, the highlight and last
// the seams, which the body would otherwise cover.
void draw_ball(const IconPen& p) {
    const ImU32 seam = palette::rgba(30, 14, 8);
    p.list->AddCircleFilled(p.at(0.08f, 0.1f), p.len(1), palette::rgba(0, 0, 0, 90), 48);
    p.list->AddCircleFilled(p.at(0, 0), p.len(1), palette::rgba(226, 104, 28), 48);
    p.list->AddCircleFilled(p.at(-0.3f, -0.35f), p.len(0.45f), palette::rgba(250, 150, 70, 120), 32);
    const float t = p.len(0.06f);
    p.list->AddCircle(p.at(0, 0), p.len(1), seam, 48, t);
    p.list->AddLine(p.at(-1, 0), p.at(1, 0), seam, t);
    p.list->AddLine(p.at(0, -1), p.at(0, 1), seam, t);
    for (float m : {1.0f, -1.0f})
        p.list->AddBezierCubic(p.at(-0.62f * m, -0.78f), p.at(-0.15f * m, -0.3f), p.at(-0.15f * m, 0.3f),
                               p.at(-0.62f * m, 0.78f), seam, t, 24);
}

void draw_monitor(const IconPen& p) {
    const ImU32 dark = palette::rgba(25, 30, 45);
    p.list->AddRectFilled(p.at(-1.3f, -0.85f), p.at(1.3f, 0.7f), dark, p.px(6));
    p.list->AddRectFilled(p.at(-1.18f, -0.74f), p.at(1.18f, 0.58f), palette::rgba(30, 50, 110), p.px(3));
    const ImU32 floor_top = palette::rgba(214, 140, 60), floor_bottom = palette::rgba(170, 96, 34);
    // ImGui takes the corner colours clockwise from the top left, so this order gives a vertical
    // gradient.
    p.list->AddRectFilledMultiColor(p.at(-1.18f, -0.05f), p.at(1.18f, 0.58f), floor_top, floor_top, floor_bottom,
                                    floor_bottom);
    const ImU32 line = palette::rgba(255, 240, 220);
    p.list->AddLine(p.at(0, -0.05f), p.at(0, 0.58f), line, p.px(2));
    p.list->AddCircle(p.at(0, 0.26f), p.len(0.22f), line, 24, p.px(2));
    p.list->AddRectFilled(p.at(-0.25f, 0.7f), p.at(0.25f, 0.9f), dark);
    p.list->AddRect(p.at(-1.3f, -0.85f), p.at(1.3f, 0.7f), palette::panel_border, p.px(6), 0, p.px(2));
}

void draw_gamepad(const IconPen& p) {
    const ImU32 body = palette::rgba(40, 46, 66);
    p.list->AddRectFilled(p.at(-1.1f, -0.45f), p.at(1.1f, 0.35f), body, p.len(0.4f));
    p.list->AddCircleFilled(p.at(-0.75f, 0.3f), p.len(0.42f), body, 32);
    p.list->AddCircleFilled(p.at(0.75f, 0.3f), p.len(0.42f), body, 32);
    const ImU32 pad = palette::rgba(150, 160, 180);
    p.list->AddRectFilled(p.at(-0.82f, -0.1f), p.at(-0.42f, 0.02f), pad);
    p.list->AddRectFilled(p.at(-0.68f, -0.24f), p.at(-0.56f, 0.16f), pad);
    const float r = p.len(0.085f);
    p.list->AddCircleFilled(p.at(0.6f, 0.12f), r, palette::rgba(60, 200, 80), 16);
    p.list->AddCircleFilled(p.at(0.78f, -0.04f), r, palette::rgba(220, 50, 50), 16);
    p.list->AddCircleFilled(p.at(0.42f, -0.04f), r, palette::rgba(50, 120, 230), 16);
    p.list->AddCircleFilled(p.at(0.6f, -0.2f), r, palette::rgba(240, 200, 40), 16);
}

// Three copies of one outline, largest first; k shrinks a copy and d moves it down. The tips sink
// from -1.05 to about -0.58 and -0.06, while the lowest points stay close together at about 0.79,
// 0.75 and 0.71, so the inner flames seem to rise from one base.
void draw_flame(const IconPen& p) {
    struct Layer {
        float k, d;
        ImU32 colour;
    };
    for (const Layer& layer : {Layer{1, 0, palette::rgba(220, 40, 20)}, Layer{0.72f, 0.18f, palette::rgba(255, 130, 20)},
                               Layer{0.42f, 0.38f, palette::rgba(255, 225, 90)}}) {
        const float k = layer.k, d = layer.d;
        // Each curve starts where the path ends, and the third returns to this tip. PathFillConvex
        // empties the path, so the next layer starts afresh.
        p.list->PathLineTo(p.at(0, -1.05f * k + d));
        p.list->PathBezierCubicCurveTo(p.at(0.25f * k, -0.5f * k + d), p.at(0.8f * k, -0.2f * k + d),
                                       p.at(0.62f * k, 0.45f * k + d), 16);
        p.list->PathBezierCubicCurveTo(p.at(0.45f * k, 0.9f * k + d), p.at(-0.45f * k, 0.9f * k + d),
                                       p.at(-0.62f * k, 0.45f * k + d), 16);
        p.list->PathBezierCubicCurveTo(p.at(-0.8f * k, -0.1f * k + d), p.at(-0.3f * k, -0.35f * k + d),
                                       p.at(0, -1.05f * k + d), 16);
        p.list->PathFillConvex(layer.colour);
    }
}

void draw_speaker(const IconPen& p) {
    const ImU32 grey = palette::rgba(200, 210, 230);
    p.list->AddRectFilled(p.at(-0.9f, -0.25f), p.at(-0.5f, 0.25f), grey);
    p.list->AddQuadFilled(p.at(-0.5f, -0.25f), p.at(-0.05f, -0.7f), p.at(-0.05f, 0.7f), p.at(-0.5f, 0.25f), grey);
    for (float r : {0.3f, 0.6f, 0.9f}) {
        // Spans 0.9 radians, about 52 degrees, to either side of straight right. The stroke
        // empties the path, which keeps the three arcs separate.
        p.list->PathArcTo(p.at(0, 0), p.len(r), -0.9f, 0.9f, 24);
        p.list->PathStroke(palette::rgba(70, 150, 255), 0, p.len(0.09f));
    }
}

void draw_cartridge(const IconPen& p) {
    p.list->AddRectFilled(p.at(-1.05f, -0.75f), p.at(1.05f, 0.8f), palette::rgba(150, 156, 168), p.len(0.15f));
    p.list->AddRectFilled(p.at(-0.75f, -0.55f), p.at(0.75f, 0.45f), palette::rgba(20, 24, 40), p.px(4));
    // draw_text takes canvas units, not icon units, hence the factors of c.
    draw_text(p.state, 0.42f * p.c, p.cx - 0.6f * p.c, p.cy - 0.35f * p.c, palette::orange, "N64");
    for (int i = 0; i < 6; ++i)
        p.list->AddRectFilled(p.at(-0.7f + 0.26f * i, 0.58f), p.at(-0.58f + 0.26f * i, 0.78f),
                              palette::rgba(110, 116, 128));
}

void draw_info(const IconPen& p) {
    p.list->AddCircle(p.at(0, 0), p.len(0.8f), palette::text, 40, p.px(4));
    draw_text(p.state, 1.1f * p.c, p.cx, p.cy - 0.62f * p.c, palette::text, "i", 0.5f);
}

void draw_refresh(const IconPen& p, ImU32 colour) {
    // Fixed geometry: the update tile's arrow around (1102, 765).
    const ImVec2 centre = canvas_point(p.state, 1102, 765);
    // 5 radians, about 286 degrees, with the gap on the right.
    p.list->PathArcTo(centre, 22 * p.state.scale, 0.6f, 5.6f, 24);
    p.list->PathStroke(colour, 0, 5 * p.state.scale);
    // The arc's starting point in canvas units, about (1120, 777), where the arrowhead sits;
    // radius, centre and angle must match the arc above.
    const float px = 1102 + 22 * std::cos(0.6f), py = 765 + 22 * std::sin(0.6f);
    p.list->AddTriangleFilled(canvas_point(p.state, px + 2, py + 13), canvas_point(p.state, px + 9, py - 6),
                              canvas_point(p.state, px - 11, py - 2), colour);
}

} // namespace

// colour reaches only the refresh arrow, as the other icons have fixed colours; refresh in turn
// ignores cx, cy and c.
void draw_tile_icon(const LauncherUiState& state, TileIcon icon, float cx, float cy, float c, ImU32 colour) {
    const IconPen pen{state, cx, cy, c};
    switch (icon) {
    case TileIcon::ball: draw_ball(pen); break;
    case TileIcon::monitor: draw_monitor(pen); break;
    case TileIcon::gamepad: draw_gamepad(pen); break;
    case TileIcon::flame: draw_flame(pen); break;
    case TileIcon::speaker: draw_speaker(pen); break;
    case TileIcon::cartridge: draw_cartridge(pen); break;
    case TileIcon::info: draw_info(pen); break;
    case TileIcon::refresh: draw_refresh(pen, colour); break;
    }
}

// The outlines lie 2 canvas units apart but are 4 thick, so neighbours overlap and their opacity
// adds up. The colour therefore needs a low alpha to look like a glow.
void draw_glow(ImDrawList* list, const LauncherUiState& state, float x, float y, float w, float h, ImU32 colour) {
    for (float grow : {10.0f, 8.0f, 6.0f, 4.0f, 2.0f})
        list->AddRect(canvas_point(state, x - grow, y - grow), canvas_point(state, x + w + grow, y + h + grow), colour,
                      14 * state.scale, 0, 4 * state.scale);
}

void draw_tile(const LauncherUiState& state, const TileRow& tile, bool selected, float t, bool with_glow) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const float s = state.scale;
    // The sine term runs from 0.2 to 1.0, so the alpha pulses between 8 and 40.
    if (selected && with_glow)
        draw_glow(list, state, tile.x, tile.y, tile.w, tile.h,
                  palette::rgba(255, 190, 40, static_cast<int>((std::sin(4 * t) * 0.4f + 0.6f) * 40)));
    const ImU32 top = selected ? palette::rgba(60, 50, 40) : palette::rgba(22, 36, 80);
    const ImU32 bottom = selected ? palette::rgba(30, 24, 18) : palette::rgba(12, 20, 50);
    // A rounded gradient: the gradient fill clipped to the rounded shape is approximated by
    // a rounded fill in the bottom colour under a gradient inset by the rounding.
    const ImVec2 a = canvas_point(state, tile.x, tile.y), b = canvas_point(state, tile.x + tile.w, tile.y + tile.h);
    list->AddRectFilled(a, b, bottom, 12 * s);
    list->AddRectFilledMultiColor(ImVec2(a.x, a.y + 12 * s), ImVec2(b.x, b.y - 12 * s), top, top, bottom, bottom);
    // The extra pixel overlaps the gradient's first row, so that no seam shows between the two;
    // both have the top colour there.
    list->AddRectFilled(ImVec2(a.x, a.y), ImVec2(b.x, a.y + 12 * s + 1), top, 12 * s, ImDrawFlags_RoundCornersTop);
    list->AddRect(a, b, selected ? palette::gold : palette::panel_border, 12 * s, 0, (selected ? 4 : 2) * s);
    const ImU32 label = selected ? palette::gold : palette::text;
    // Tall tiles put the icon above the label: at a height of 200 the icon's centre is 84 below
    // the top, its unit is 52, and the label starts at 142.
    if (tile.h > 120) {
        draw_tile_icon(state, tile.icon, tile.x + tile.w / 2, tile.y + 0.42f * tile.h, 0.26f * tile.h, label);
        draw_text(state, 38, tile.x + tile.w / 2, tile.y + tile.h - 58, label, tile.label, 0.5f, 2);
    } else {
        // Low tiles put the icon beside the label. The widest icon, the monitor, reaches 1.3 * 30
        // = 39 to the right, ending about 51 left of the middle, just short of the label at 40.
        draw_tile_icon(state, tile.icon, tile.x + tile.w / 2 - 90, tile.y + tile.h / 2, 30, label);
        draw_text(state, 36, tile.x + tile.w / 2 - 40, tile.y + tile.h / 2 - 21, label, tile.label, 0.0f, 2);
    }
}
