/*
 * Draws the debugger's child window each frame from the inspector, the VI registers and the
 * workload. inspectDebugger runs the controls first, then runFramePass, which resets the call
 * colours, then the records and the pair tree, whose hovered lines paint highlights over those
 * colours. A warning chosen in showRecords sets a focus request that showFramebufferPairs answers
 * in the same frame, and the request is cleared at the end. The walks over the workload stop at
 * the smaller of the stated count and the vector's length. Each PushID, Indent and opened tree
 * node is undone on every path, including the early continues.
 */
#include "ro64/tools/debugger/debugger_window.h"

#include <algorithm>
#include <mutex>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <SDL_scancode.h>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/tools/debugger/debugger_frame_pass.h"
#include "ro64/tools/debugger/debugger_tree_nodes.h"
#include "ro64/tools/debugger/draw_call_details.h"
#include "ro64/tools/gbi_display_lines.h"
#include "ro64/tools/gbi_display_names.h"

namespace RO64 {

namespace {

using ull = unsigned long long;

// Takes count bits from bit first up: bits(0x1234, 4, 8) is 0x23. The count must stay below 32, as
// a shift by the full width is undefined; the callers here ask for 12 at most.
uint32_t bits(uint32_t value, uint32_t first, uint32_t count) { return (value >> first) & ((1u << count) - 1u); }

// Splits one register into four fields: 0x03E52239 shows 57, 34, 5 and 62 in the order of the
// lines.
void showBurst(const char* heading, uint32_t burst) {
    ImGui::TextUnformatted(heading);
    ImGui::Indent();
    ImGui::Text("H Sync Width: %u", bits(burst, 0, 8));
    ImGui::Text("Color Width: %u", bits(burst, 8, 8));
    ImGui::Text("V Sync Width: %u", bits(burst, 16, 4));
    ImGui::Text("Color Start: %u", bits(burst, 20, 10));
    ImGui::Unindent();
}

// The start sits in the upper half and the end in the lower, ten bits each: 0x006C02EC gives 108
// and 748. The labels are format strings and must each hold one %u.
void showRegion(const char* heading, const char* start, const char* end, uint32_t value) {
    ImGui::TextUnformatted(heading);
    ImGui::Indent();
    ImGui::Text(start, bits(value, 16, 10));
    ImGui::Text(end, bits(value, 0, 10));
    ImGui::Unindent();
}

// Both fields count in 1024ths. The scale is shown as its reciprocal, so 0x200 shows 2.0 and 0x400
// shows 1.0, and a field of 0 shows infinity. The offset is shown as it is: 0x200 there is 0.5.
// Each label must hold one %f.
void showScale(const char* heading, const char* scale, const char* offset, uint32_t value) {
    ImGui::TextUnformatted(heading);
    ImGui::Indent();
    ImGui::Text(scale, 1024.0f / float(bits(value, 0, 12)));
    ImGui::Text(offset, float(bits(value, 16, 12)) / 1024.0f);
    ImGui::Unindent();
}

void highlightProjection(Workload& workload, uint32_t p, uint32_t j) {
    Projection& projection = workload.framebufferPairs[p].projections[j];
    const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, projection.drawCalls.size());
    for (uint32_t k = 0; k < callCount; k++) {
        projection.drawCalls[k].highlightColor = DebuggerColors::highlight;
    }
}

void highlightPair(Workload& workload, uint32_t p) {
    const FramebufferPair& pair = workload.framebufferPairs[p];
    for (uint32_t j = 0; j < std::min<uint32_t>(pair.projectionCount, pair.projections.size()); j++) {
        highlightProjection(workload, p, j);
    }
}

void showFramebufferOperation(const FramebufferOperation& operation) {
    if (const auto* write = std::get_if<WriteChanges>(&operation)) {
        ImGui::TextUnformatted("WriteChanges");
        ImGui::Text("Address: 0x%08X", write->address);
        // %llu needs unsigned long long exactly, and uint64_t is plain unsigned long on some
        // platforms, hence the casts to ull.
        ImGui::Text("Tile ID: %llu", ull(write->pooledTextureId));
    } else if (const auto* create = std::get_if<CreateTileCopy>(&operation)) {
        const TileCopyRegion& region = create->region;
        ImGui::TextUnformatted("CreateTileCopy");
        ImGui::Text("Address (Operation): 0x%08X", create->address);
        ImGui::Text("Tile ID: %llu", ull(create->tileCopyId));
        ImGui::Text("Address (Tile): 0x%08X", region.address);
        ImGui::Text("Left: %u", region.x0);
        ImGui::Text("Top: %u", region.y0);
        ImGui::Text("Right: %u", region.x1);
        ImGui::Text("Bottom: %u", region.y1);
        showImageSize("Pixel Size:", region.siz);
        showImageFormat("Pixel Format:", region.fmt);
    } else if (const auto* reinterpret = std::get_if<ReinterpretTile>(&operation)) {
        ImGui::TextUnformatted("ReinterpretTile");
        ImGui::Text("Source Tile ID: %llu", ull(reinterpret->sourceId));
        showImageSize("Source Pixel Size:", reinterpret->sourceSiz);
        showImageFormat("Source Pixel Format:", reinterpret->sourceFmt);
        ImGui::Text("Destination Tile ID: %llu", ull(reinterpret->destinationId));
        showImageSize("Destination Pixel Size:", reinterpret->destinationSiz);
        showImageFormat("Destination Pixel Format:", reinterpret->destinationFmt);
        ImGui::Text("UL Scale S: %d", int(reinterpret->ulScaleS));
        ImGui::Text("UL Scale T: %d", int(reinterpret->ulScaleT));
        ImGui::Text("Texel Shift: %u %u", reinterpret->texelShift[0], reinterpret->texelShift[1]);
        ImGui::Text("Texel Mask: 0x%X 0x%X", reinterpret->texelMask[0], reinterpret->texelMask[1]);
        ImGui::Text("TLUT Hash: 0x%016llx", ull(reinterpret->tlutHash));
    } else {
        ImGui::TextUnformatted("Unknown");
    }
}

void showOperationList(const std::vector<FramebufferOperation>& operations, const char* suffix) {
    if (operations.empty()) {
        return;
    }
    // The id is the same for both lists of a pair, so the caller must push a different id around
    // each call. The suffix is drawn beside the node before the open test, so a closed node shows
    // it too.
    const bool open = debuggerNode("Framebuffer Operations", std::nullopt, "Framebuffer Operations");
    ImGui::SameLine();
    ImGui::TextUnformatted(suffix);
    if (!open) {
        return;
    }
    for (size_t i = 0; i < operations.size(); i++) {
        const std::string label = "Operation #" + std::to_string(i);
        // The label goes through %s so that its text is never read as a format. TreePop belongs
        // only to a node that opened.
        if (debuggerNode(label.c_str(), std::nullopt, "%s", label.c_str())) {
            ImGui::SameLine();
            showFramebufferOperation(operations[i]);
            ImGui::TreePop();
        }
    }
    ImGui::TreePop();
}

const char* flushReasonText(uint32_t reason) {
    switch (reason) {
    case 1:
        return "The next framebuffer pair samples from this color image.";
    case 2:
        return "The next framebuffer pair samples from this depth image.";
    case 3:
        return "The color image was changed.";
    case 4:
        return "The depth image was changed.";
    case 5:
        return "All display lists were processed.";
    default:
        return "No valid reason provided.";
    }
}

void showPairFields(const FramebufferPair& pair) {
    ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
    ImGui::Text("Display List Counter: %llu", ull(pair.displayListCounter));
    ImGui::TextUnformatted("Flush Reason:");
    ImGui::SameLine();
    ImGui::TextUnformatted(flushReasonText(pair.finishReason));
    ImGui::NewLine();
    ImGui::TextUnformatted("Color:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
    showImageFormat("Color format:", pair.colorFmt);
    showImageSize("Pixel size:", pair.colorSiz);
    ImGui::Text("Width: %u", pair.colorWidth);
    ImGui::Unindent();
    ImGui::TextUnformatted("Depth:");
    ImGui::Indent();
    ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
    ImGui::Text("Read: %d", int(pair.depthRead));
    ImGui::Text("Write: %d", int(pair.depthWrite));
    ImGui::Unindent();
    const FixedRect& color = pair.drawnBounds;
    const FixedRect& depth = pair.depthWriteBounds;
    ImGui::Text("Draw Color Area: %d %d %d %d", color.left(false), color.top(false), color.right(false),
                color.bottom(false));
    ImGui::Text("Draw Depth Area: %d %d %d %d", depth.left(false), depth.top(false), depth.right(false),
                depth.bottom(false));
    ImGui::NewLine();
}

// Shows what the draw data holds for transform t. The lists are tested one by one because each may
// be shorter than the others, and a missing part is left out without stopping the rest.
void showProjectionTransform(const DrawData& data, uint32_t t) {
    ImGui::NewLine();
    if (t < data.viewports.size()) {
        const RSPViewport& viewport = data.viewports[t];
        ImGui::Text("Viewport Scale: %f %f %f", viewport.scale.x, viewport.scale.y, viewport.scale.z);
        ImGui::Text("Viewport Translate: %f %f %f", viewport.translate.x, viewport.translate.y, viewport.translate.z);
        // Clip ratios lie four to a viewport: t = 2 needs 12 values and reads 8 to 11. The 64-bit
        // sum and product cannot wrap for a large t.
        if ((uint64_t(t) + 1) * 4 <= data.viewportClipRatios.size()) {
            int16_t ratios[4];
            for (int i = 0; i < 4; i++) {
                // The narrowing to int16_t reads the low 16 bits as signed, so 0xFFFF shows as -1.
                ratios[i] = int16_t(data.viewportClipRatios[t * 4 + i]);
            }
            ImGui::Text("Viewport Clip Ratios: %d %d %d %d", ratios[0], ratios[1], ratios[2], ratios[3]);
            const FixedRect rect = FixedRect::fromViewport(Viewport{viewport.scale, viewport.translate}, ratios);
            ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
        }
    }
    ImGui::NewLine();
    // Two steps lead to the group: t picks a group index, and that index picks the group. Each is
    // tested before it is used.
    if (t < data.viewProjTransformGroupIndices.size() &&
        data.viewProjTransformGroupIndices[t] < data.transformGroups.size()) {
        showTransformGroup("Matrix group:", data.transformGroups[data.viewProjTransformGroupIndices[t]]);
    }
    const std::pair<const char*, const std::vector<float4x4>*> matrices[] = {
        {"View (estimate):", &data.viewTransforms},
        {"Projection (estimate):", &data.projTransforms},
        {"Merged projection (RSP):", &data.viewProjTransforms},
    };
    for (const auto& [label, list] : matrices) {
        if (t < list->size()) {
            showMatrix(label, (*list)[t]);
            ImGui::NewLine();
        }
    }
    ImGui::NewLine();
}

// An open call whose details lay out entirely outside the visible part of the window takes
// the height they had when last drawn, unless a focus request or a log needs every line.
void drawCallDetailsIfVisible(DebuggerFrame& frame, uint32_t p, uint32_t j, uint32_t k, DrawCallKey& drawCallKey,
                              bool& drawCallKeyCreated) {
    // The height is kept in the window's own storage under an id that hashes in the pushed pair,
    // projection and call indices, so each call has its own. The default of -1 makes a call that
    // was never measured fail the test below and be drawn.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID heightId = ImGui::GetID("##detailsHeight");
    const float height = storage->GetFloat(heightId, -1.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // IsRectVisible takes the rectangle from the cursor down, so this must run before anything of
    // the details is drawn. A height no greater than the spacing would leave no size for the
    // dummy.
    if (height > spacing && !frame.inspector.focusRequested && !ImGui::GetCurrentContext()->LogEnabled &&
        !ImGui::IsRectVisible(ImVec2(1.0f, height))) {
        // ImGui adds the item spacing after the dummy, so it is taken off first: a height of 300
        // with a spacing of 4 needs a dummy of 296 to keep the lines below in place.
        ImGui::Dummy(ImVec2(0.0f, height - spacing));
        return;
    }
    const float top = ImGui::GetCursorPosY();
    drawCallDetails(frame, p, j, k, drawCallKey, drawCallKeyCreated);
    // Measured anew on every draw, so the height follows details that were opened or closed inside
    // the call.
    storage->SetFloat(heightId, ImGui::GetCursorPosY() - top);
}

void showFramebufferPairs(DebuggerFrame& frame, DrawCallKey& drawCallKey, bool& drawCallKeyCreated) {
    DebuggerInspector& inspector = frame.inspector;
    Workload& workload = frame.workload;
    // Both are copies, so what the inspector takes on while calls are drawn cannot change which
    // headers this walk forces.
    const bool focusing = inspector.focusRequested;
    const DrawCallPath focus = inspector.focus;
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
    for (uint32_t p = 0; p < pairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        ImGui::PushID(int(p));
        // While focusing, true opens the focused pair and false closes the others; without a
        // request nullopt leaves the header to the force-open switch or the user.
        const std::optional<bool> pairForced = focusing ? std::optional<bool>(p == focus.pair) : std::nullopt;
        const bool pairOpen = debuggerHeader(framebufferPairLabel(p).c_str(), pairForced);
        // IsItemHovered speaks of the last item drawn, so it is read before anything follows the
        // header.
        const bool pairHovered = ImGui::IsItemHovered();
        if (!pairOpen) {
            if (pairHovered) {
                // A closed pair draws no call lines, so its calls are highlighted from here; an
                // open one passes pairHovered down to its projections instead.
                highlightPair(workload, p);
            }
            ImGui::PopID();
            continue;
        }
        ImGui::Indent();
        showPairFields(pair);
        ImGui::PushID(0);
        showOperationList(pair.framebufferOperations, "(Start)");
        ImGui::PopID();
        ImGui::PushID(1);
        showOperationList(pair.laterFramebufferOperations, "(End)");
        ImGui::PopID();
        ImGui::Indent();
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, pair.projections.size());
        for (uint32_t j = 0; j < projectionCount; j++) {
            Projection& projection = pair.projections[j];
            ImGui::PushID(int(j));
            const std::optional<bool> projectionForced =
                focusing ? std::optional<bool>(p == focus.pair && j == focus.projection) : std::nullopt;
            const bool projectionOpen =
                debuggerHeader(projectionLabel(workload, p, j).c_str(), projectionForced);
            // Hovering the pair's header counts as hovering each of its projections, closed ones
            // included, and through them each call.
            const bool projectionHovered = ImGui::IsItemHovered() || pairHovered;
            if (!projectionOpen) {
                if (projectionHovered) {
                    highlightProjection(workload, p, j);
                }
                ImGui::PopID();
                continue;
            }
            const FixedRect& scissor = projection.bounds;
            ImGui::Text("Scissor: %d %d %d %d", scissor.ulx, scissor.uly, scissor.lrx, scissor.lry);
            ImGui::NewLine();
            if (projection.usesRSPTransform()) {
                showProjectionTransform(workload.drawData, projection.transformIndex);
            }
            ImGui::Indent();
            const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, projection.drawCalls.size());
            for (uint32_t k = 0; k < callCount; k++) {
                ImGui::PushID(int(k));
                const bool focused = p == focus.pair && j == focus.projection && k == focus.call;
                const std::string label = "Call #" + std::to_string(k);
                const bool callOpen =
                    debuggerHeader(label.c_str(), focusing ? std::optional<bool>(focused) : std::nullopt);
                // The scroll goes to the header just drawn, so it must come before the details,
                // which would move the target down.
                if (focusing && focused) {
                    ImGui::SetScrollHereY();
                }
                if (projectionHovered || ImGui::IsItemHovered()) {
                    highlightDrawCall(workload, p, j, k);
                }
                if (callOpen) {
                    drawCallDetailsIfVisible(frame, p, j, k, drawCallKey, drawCallKeyCreated);
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
            ImGui::PopID();
        }
        ImGui::Unindent();
        ImGui::Unindent();
        ImGui::PopID();
    }
}

void showRecords(DebuggerFrame& frame) {
    DebuggerInspector& inspector = frame.inspector;
    Workload& workload = frame.workload;
    const DrawData& data = workload.drawData;
    // An empty list ends the test before the header is drawn, so a section without records shows
    // nothing. The sections below do the same.
    if (!workload.messages.empty() && debuggerHeader("Warnings")) {
        ImGui::Indent();
        for (size_t i = 0; i < workload.messages.size(); i++) {
            ImGui::PushID(int(i));
            // Selectable is true in the frame of the click. The index pushed as id keeps warnings
            // with equal text apart.
            if (ImGui::Selectable(workload.messages[i].text.c_str())) {
                focusWarning(inspector, workload, workload.messages[i]);
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    if (!workload.drawCallGroups.empty()) {
        const bool open = debuggerHeader("S2D Commands");
        // This has to come before the open section, whose items would take over as the last item.
        // It lights the calls of all commands, open or closed.
        if (ImGui::IsItemHovered()) {
            for (const DrawCallGroup& command : workload.drawCallGroups) {
                highlightS2DCommand(workload, command);
            }
        }
        if (open) {
            ImGui::Indent();
            for (size_t i = 0; i < workload.drawCallGroups.size(); i++) {
                const DrawCallGroup& command = workload.drawCallGroups[i];
                ImGui::PushID(int(i));
                const bool commandOpen = debuggerHeader(("Command #" + std::to_string(i)).c_str());
                if (ImGui::IsItemHovered()) {
                    highlightS2DCommand(workload, command);
                }
                if (commandOpen) {
                    ImGui::Indent();
                    // An S2D background's group is owned by its texture hash.
                    const uint64_t hash = uint64_t(reinterpret_cast<uintptr_t>(command.owner));
                    inspectTextureReplacement(frame.replacement, hash, ReplacementShift::Auto);
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
    }
    if (!data.fogRecords.empty() && debuggerHeader("Fog")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.fogRecords.size(); i++) {
            ImGui::Text("Fog #%zu: Mul %f Offset %f", i, data.fogRecords[i].mul, data.fogRecords[i].offset);
        }
        ImGui::Unindent();
    }
    if (!data.lightRecords.empty() && debuggerHeader("Lights")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.lightRecords.size(); i++) {
            const RSPLight& l = data.lightRecords[i];
            ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir.x,
                        l.posDir.y, l.posDir.z, l.col.x, l.col.y, l.col.z, l.colc.x, l.colc.y, l.colc.z, l.kc, l.kl,
                        l.kq);
        }
        ImGui::Unindent();
    }
    if (!data.lookAtRecords.empty() && debuggerHeader("LookAt")) {
        ImGui::Indent();
        for (size_t i = 0; i < data.lookAtRecords.size(); i++) {
            const RSPLookAt& l = data.lookAtRecords[i];
            ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x.x, l.x.y, l.x.z, l.y.x, l.y.y, l.y.z);
        }
        ImGui::Unindent();
    }
    if (data.vertexModifications.size() >= 2 && debuggerHeader("Modify")) {
        ImGui::Indent();
        // Values come in pairs, and i + 1 guards the second: five values give two lines and the
        // fifth is left out.
        for (size_t i = 0; i + 1 < data.vertexModifications.size(); i += 2) {
            const uint32_t first = data.vertexModifications[i];
            ImGui::TextUnformatted((first & 1u) != 0 ? "Modify Z" : "Modify XY");
            ImGui::SameLine();
            // The low bit chose the text and the rest is the number shown: 13 gives Modify Z and
            // #6.
            ImGui::Text("#%u: %u (Raw value)", first >> 1, data.vertexModifications[i + 1]);
        }
        ImGui::Unindent();
    }
}

} // namespace

// Unpacks the register fields with bits and prints them. For a status of 0x311E the type is 2,
// 16_BIT, bits 2 to 4 are set, the anti-aliasing mode is 1, RESAMP_FETCH_IF_NEEDED, and the pixel
// advance is 3.
void showVIRegisters(const VIRegisterSnapshot& vi) {
    static const char* const typeNames[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
    static const char* const antiAliasNames[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY",
                                                 "Unknown"};
    const uint32_t s = vi.status;
    ImGui::TextUnformatted("Status:");
    ImGui::Indent();
    ImGui::TextUnformatted("Type:");
    ImGui::SameLine();
    // Two bits give 0 to 3, and the table has four names, so the index cannot leave it. The
    // anti-aliasing table needs its fourth entry for the same reason.
    ImGui::TextUnformatted(typeNames[bits(s, 0, 2)]);
    ImGui::Text("Gamma Dither Enable: %u", bits(s, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", bits(s, 3, 1));
    ImGui::Text("Divot Enable: %u", bits(s, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", bits(s, 5, 1));
    ImGui::Text("Serrate: %u", bits(s, 6, 1));
    ImGui::Text("Test Mode: %u", bits(s, 7, 1));
    ImGui::TextUnformatted("Anti-Aliasing Mode:");
    ImGui::SameLine();
    ImGui::TextUnformatted(antiAliasNames[bits(s, 8, 2)]);
    ImGui::Text("Reserved: %u", bits(s, 10, 1));
    ImGui::Text("Diagnostics: %u", bits(s, 11, 1));
    ImGui::Text("Pixel Advance: %u", bits(s, 12, 4));
    ImGui::Text("Dither Filter: %u", bits(s, 16, 1));
    ImGui::Unindent();
    ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
    ImGui::Text("Width: %u", vi.width);
    ImGui::Text("Intr: %u", vi.intr);
    ImGui::Text("V Current Line: %u", vi.current);
    showBurst("Burst:", vi.burst);
    ImGui::Text("V Sync: %u", vi.vSync);
    ImGui::TextUnformatted("H Sync:");
    ImGui::Indent();
    ImGui::Text("H Sync: %u", bits(vi.hSync, 0, 12));
    ImGui::Text("Leap: %u", bits(vi.hSync, 16, 5));
    ImGui::Unindent();
    ImGui::TextUnformatted("Leap:");
    ImGui::Indent();
    ImGui::Text("Leap A: %u", bits(vi.leap, 16, 12));
    ImGui::Text("Leap B: %u", bits(vi.leap, 0, 12));
    ImGui::Unindent();
    showRegion("H Region:", "H Start: %u", "H End: %u", vi.hStart);
    showRegion("V Region:", "V Start: %u", "V End: %u", vi.vStart);
    showBurst("V Burst:", vi.vBurst);
    showScale("X Transform:", "X Scale: %f", "X Offset: %f", vi.xScale);
    showScale("Y Transform:", "Y Scale: %f", "Y Offset: %f", vi.yScale);
}

void inspectDebugger(DebuggerInspector& inspector, const VIRegisterSnapshot& vi, Workload& workload,
                     const DebuggerServices& services, DrawCallKey& drawCallKey, bool& drawCallKeyCreated) {
    // The shared pointer is copied and declared before the lock, so the results and their mutex
    // outlive the guard even if the inspector's pointer is replaced in the meantime. The lock is
    // held until the function returns, over the whole frame.
    const std::shared_ptr<DebuggerInspector::FileDialogResults> results = inspector.fileDialogResults;
    std::lock_guard lock(results->mutex);
    // Cleared here so that true afterwards means it was set during this frame.
    drawCallKeyCreated = false;
    DebuggerFrame frame{inspector, workload, services, {}};
    frame.replacement.textures = services.textures;
    frame.replacement.inspector = &inspector;
    frame.replacement.dialogs = services.dialogs;

    ImGui::BeginChild("##debugger");
    if (ImGui::Button(inspector.paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4)) {
        inspector.paused = !inspector.paused;
    }
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
    // Without pairs this is -1, and the clamp below then leaves no framebuffer chosen.
    const int lastPair = int(pairCount) - 1;
    ImGui::SliderInt("View Framebuffer", &inspector.viewFramebufferIndex, -1, lastPair, "%d");
    // The slider limits only what the user drags, and the workload may have shrunk since the last
    // frame: index 5 with three pairs left becomes 2.
    inspector.viewFramebufferIndex = std::min(inspector.viewFramebufferIndex, lastPair);
    ImGui::SameLine();
    ImGui::BeginDisabled(inspector.viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &inspector.viewDepthBuffer);
    ImGui::EndDisabled();
    // The count is unsigned and the slider takes int, so it is capped before the cast to keep it
    // from turning negative.
    const int callLimit = int(std::min<uint32_t>(workload.drawCallCount, INT32_MAX));
    ImGui::SliderInt("View Draw Call", &inspector.viewDrawCallIndex, -1, callLimit, "%d");
    inspector.viewDrawCallIndex = std::min(inspector.viewDrawCallIndex, callLimit);
    ImGui::SliderFloat("Interpolation Weight", &inspector.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &inspector.viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &inspector.viewNativeSamplers);
    ImGui::NewLine();

    // After the controls, so that this frame's choices set the view address and tints, and before
    // the tree, whose highlights the pass would otherwise overwrite.
    const DebuggerFrameStats stats = runFramePass(inspector, workload);
    ImGui::TextUnformatted("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    // Checkbox is true only in the frame of a change, so with enabled set this runs once, when the
    // camera is switched on. For each pair the first perspective projection goes to
    // resetFreeCamera, and the break ends that pair's search alone.
    if (ImGui::Checkbox("Free Camera Enabled", &inspector.freeCamera.enabled) && inspector.freeCamera.enabled) {
        for (uint32_t p = 0; p < pairCount; p++) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            for (uint32_t j = 0; j < std::min<uint32_t>(pair.projectionCount, pair.projections.size()); j++) {
                if (pair.projections[j].type == Projection::Perspective) {
                    inspector.resetFreeCamera(workload, p, j);
                    break;
                }
            }
        }
    }
    if (debuggerHeader("VI")) {
        ImGui::Indent();
        showVIRegisters(vi);
        ImGui::Unindent();
    }
    showRecords(frame);
    ImGui::NewLine();
    showFramebufferPairs(frame, drawCallKey, drawCallKeyCreated);
    // ImGui wants EndChild for each BeginChild, whatever BeginChild returned.
    ImGui::EndChild();
    // Left set, the request would force the headers again each frame, and the user could not open
    // or close them.
    inspector.focusRequested = false;
}

} // namespace RO64
