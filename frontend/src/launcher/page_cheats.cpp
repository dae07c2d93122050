/*
 * Draws the cheat list and, below it, a details line for the row last hovered or focused. The rows
 * come from the launcher services on each pass, while the switched-on cheats live in the settings
 * as a set of ids. Each checkbox goes through toggle_cheat, which keeps the two head sizes from
 * being on together. The remembered row is an id, not a pointer, because the row table is rebuilt
 * for each pass.
 */
#include "frontend/src/launcher/launcher_look.h"
#include "frontend/src/launcher/launcher_pages.h"

#include <algorithm>

#include <imgui_internal.h>

namespace {
// The row last hovered or focused, shared by the launcher and the in-game menu.
std::string hovered_cheat;

std::vector<CheatPageRow> rows() {
    const LauncherServices& services = launcher_services();
    return services.cheat_rows ? services.cheat_rows() : std::vector<CheatPageRow>{};
}

// Indexed by a row's group; the group loop in page_cheats runs over exactly these three.
const char* group_names[] = {"GAMEPLAY", "PLAYER APPEARANCE", "SPECIAL MODES"};

void draw_row(LauncherUiState& state, Settings& settings, const CheatPageRow& row) {
    if (!row.available) ImGui::BeginDisabled();
    bool on = settings.cheats.count(row.id) > 0;
    // ImGui shows only the part before "##" but builds the item's ID from the whole text, so two
    // rows with the same title stay separate.
    const std::string label = row.title + "##" + row.id;
    if (ImGui::Checkbox(label.c_str(), &on)) toggle_cheat(settings, row.id, on);
    if (!row.available) ImGui::EndDisabled();
    // Without AllowWhenDisabled a greyed-out row would never count as hovered, and its note could
    // not reach the details line.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || ImGui::IsItemFocused()) hovered_cheat = row.id;
    ImGui::SameLine(470 * state.scale);
    ImGui::PushTextWrapPos(0.0f);
    if (row.available) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
        ImGui::TextUnformatted(row.description.c_str());
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::rgba(200, 120, 90)));
        ImGui::TextUnformatted((row.description + "  -  unavailable: " + row.note).c_str());
    }
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}
} // namespace

void toggle_cheat(Settings& settings, const std::string& id, bool on) {
    if (!on) {
        settings.cheats.erase(id);
        return;
    }
    settings.cheats.insert(id);
    // The two head sizes exclude each other, and the last one switched on wins: with big_head set,
    // switching on huge_head leaves only huge_head. Switching one off does not bring the other
    // back.
    if (id == "big_head") settings.cheats.erase("huge_head");
    if (id == "huge_head") settings.cheats.erase("big_head");
}

void page_cheats(LauncherUiState& state, Settings& settings) {
    if (state.in_game) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
        ImGui::TextUnformatted("Changes apply at the next TONIGHT'S MATCHUP screen (the game applies cheats there).");
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
        ImGui::TextUnformatted("Applied by the game at each TONIGHT'S MATCHUP screen. None are on by default; matchup "
                               "codes count for all players.");
    }
    ImGui::PopStyleColor();

    const std::vector<CheatPageRow> table = rows();
    // As wide as the page allows: the page's own scrollbar, when it has one, takes a strip.
    const float width = std::min(1300 * state.scale, ImGui::GetContentRegionAvail().x);
    ImGui::BeginChild("cheats", ImVec2(width, 360 * state.scale), false);
    for (int part = 0; part < 2; ++part) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
        ImGui::TextUnformatted(part == 0 ? "ORIGINAL N64 CHEATS" : "PC ENHANCEMENTS");
        ImGui::PopStyleColor();
        ImGui::Separator();
        for (int group = 0; group < 3; ++group) {
            bool heading = false;
            for (const CheatPageRow& row : table) {
                // Any section other than 1 lands in the first part. A row whose group is outside 0
                // to 2 matches no pass and is not drawn.
                if ((row.section == 1) != (part == 1) || row.group != group) continue;
                // The heading waits for the first matching row, so a group without rows in this
                // part leaves no empty heading.
                if (!heading) {
                    ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
                    ImGui::TextUnformatted(group_names[group]);
                    ImGui::PopStyleColor();
                    heading = true;
                }
                draw_row(state, settings, row);
            }
        }
    }
    ImGui::EndChild();

    // Runs after the list, so a row hovered in this pass already shows its details in the same
    // pass. Until a row has been hovered or focused, the id is empty.
    for (const CheatPageRow& row : table) {
        if (row.id != hovered_cheat) continue;
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::gold));
        ImGui::TextUnformatted(row.title.c_str());
        ImGui::PopStyleColor();
        ImGui::SameLine();
        std::string details = row.section == 1 ? std::string("PC enhancement") : "Original: " + row.entry;
        if (!row.note.empty()) details += "  -  " + row.note;
        ImGui::PushStyleColor(ImGuiCol_Text, palette::vec(palette::muted));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(details.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}
