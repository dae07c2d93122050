/*
 * Draws text built by the functions of gbi_display_names into the current ImGui window, and does
 * no decoding of its own. Single values and the high other mode go through one label-and-value
 * helper, while blocks are indented under their label. The strings are temporaries that live only
 * for the call that draws them.
 */
#include "ro64/tools/gbi_display_lines.h"

#include <string>

#include <imgui.h>

#include "ro64/tools/gbi_display_names.h"

namespace RO64 {

namespace {

void showLine(const DisplayLine& line) {
    ImGui::TextUnformatted(line.label.c_str());
    // SameLine is skipped for an empty value, or the next item drawn would follow an empty text on
    // this line.
    if (!line.value.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted(line.value.c_str());
    }
}

} // namespace

void showImageFormat(const char* label, uint32_t fmt) { showLine({label, imageFormatName(fmt)}); }

void showImageSize(const char* label, uint32_t siz) { showLine({label, imageSizeName(siz)}); }

void showWrapMode(const char* label, uint32_t mode) { showLine({label, wrapModeName(mode)}); }

void showTransformGroup(const char* label, const TransformGroup& group) {
    ImGui::TextUnformatted(label);
    ImGui::Indent();
    ImGui::TextUnformatted(transformGroupText(group).c_str());
    ImGui::Unindent();
}

void showMatrix(const char* label, const float4x4& m) {
    ImGui::TextUnformatted(label);
    ImGui::Indent();
    for (const std::string& row : matrixRowTexts(m)) {
        ImGui::TextUnformatted(row.c_str());
    }
    // Each Indent needs its Unindent, or everything drawn later in the window stays shifted.
    ImGui::Unindent();
}

void showOtherModeL(uint32_t otherModeL) {
    for (const std::string& line : otherModeLLines(otherModeL)) {
        ImGui::TextUnformatted(line.c_str());
    }
}

void showOtherModeH(uint32_t otherModeH) {
    for (const DisplayLine& line : otherModeHLines(otherModeH)) {
        showLine(line);
    }
}

} // namespace RO64
