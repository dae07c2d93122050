/*
 * Prints one recorded draw call inside the debugger tree and exports the data it was drawn with.
 * drawCallDetails picks the call by its three indices, then shows its changed attributes,
 * geometry, texture loads, tiles and render modes, ending with the shader buttons. A texture
 * export takes two steps: a button opens a save dialog whose callback stores the path and texture
 * hash in the inspector's shared results, and runTextureDumps, called for each open tile node,
 * writes the file once the hash matches. Shader exports need no second step, because the text is
 * generated before the dialog opens and the callback writes it.
 */
#include "ro64/tools/debugger/draw_call_details.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include <imgui.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "ro64/common/vi/color_conversions.h"
#include "ro64/hle/rdp/blender_analysis.h"
#include "ro64/hle/workload/draw_status.h"
#include "ro64/shaders/raster_shader_text.h"
#include "ro64/textures/tmem_texel_decode.h"
#include "ro64/tools/debugger/debugger_tree_nodes.h"
#include "ro64/tools/gbi_display_lines.h"
#include "ro64/tools/gbi_display_names.h"

namespace RO64 {

namespace {

using ull = unsigned long long;

// Write callback for stb, whose context is the FILE* that writeTexturePNG opened. Bytes go to the
// file's current position, so repeated calls would append in order.
void appendToFile(void* context, void* data, int size) {
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

// Without a focus request this returns no value, so no open state is imposed on the node. During a
// request the focused entry gets true and the others get false.
std::optional<bool> focusState(const DebuggerInspector& inspector, int32_t focused, uint32_t index) {
    if (!inspector.focusRequested) {
        return std::nullopt;
    }
    // Both sides are compared as 64-bit signed values. In 32 bits a focused value of -1 would
    // convert to 4294967295 and could match an index of that size; here a negative value matches
    // nothing.
    return int64_t(index) == focused;
}

// ImGui scrolls to the current cursor position, so this has to be called right after the node is
// submitted and before its contents move the cursor.
void scrollIfFocused(const DebuggerInspector& inspector, int32_t focused, uint32_t index) {
    if (inspector.focusRequested && int64_t(index) == focused) {
        ImGui::SetScrollHereY();
    }
}

// Tile coordinates are fixed point with two fraction bits, so the raw value is shown beside its
// value in texels: 124 prints as 124 (31.00).
void showCoordinates(const LoadTile& tile) {
    ImGui::Text("Upper left S %u (%0.2f)", tile.uls, tile.uls / 4.0f);
    ImGui::Text("Upper left T %u (%0.2f)", tile.ult, tile.ult / 4.0f);
    ImGui::Text("Lower right S %u (%0.2f)", tile.lrs, tile.lrs / 4.0f);
    ImGui::Text("Lower right T %u (%0.2f)", tile.lrt, tile.lrt / 4.0f);
}

void showTileFields(const LoadTile& tile) {
    showWrapMode("Addressing S", tile.cms);
    showWrapMode("Addressing T", tile.cmt);
    ImGui::Text("Mask S %u", tile.masks);
    ImGui::Text("Mask T %u", tile.maskt);
    ImGui::Text("Shift S %u", tile.shifts);
    ImGui::Text("Shift T %u", tile.shiftt);
    showCoordinates(tile);
    showImageFormat("Color format:", tile.fmt);
    showImageSize("Pixel size:", tile.siz);
    ImGui::Text("Line %u", tile.line);
    ImGui::Text("TMEM %u", tile.tmem);
    ImGui::Text("Palette %u", tile.palette);
}

// Looks up in two steps, from transform to group index and from index to group, and returns null
// if either is out of range. The size test on t must come first, since the second test reads
// element t. The pointer refers into data's vector and is valid only while that vector is not
// resized.
const TransformGroup* worldTransformGroup(const DrawData& data, uint32_t t) {
    if (t >= data.worldTransformGroupIndices.size() || data.worldTransformGroupIndices[t] >= data.transformGroups.size()) {
        return nullptr;
    }
    return &data.transformGroups[data.worldTransformGroupIndices[t]];
}

// The transform and its two addresses are parallel arrays indexed by t, and nothing is printed
// unless all three hold t. A missing group drops only the group line.
void showModelMatrix(const DrawData& data, uint32_t t, const char* prefix) {
    if (t >= data.worldTransforms.size() || t >= data.worldTransformSegmentedAddresses.size() ||
        t >= data.worldTransformPhysicalAddresses.size()) {
        return;
    }
    const std::string label(prefix);
    ImGui::Text("%s matrix segmented address: 0x%08X", prefix, data.worldTransformSegmentedAddresses[t]);
    ImGui::Text("%s matrix physical address: 0x%08X", prefix, data.worldTransformPhysicalAddresses[t]);
    if (const TransformGroup* group = worldTransformGroup(data, t)) {
        showTransformGroup((label + " matrix group:").c_str(), *group);
    }
    showMatrix((label + " matrix:").c_str(), data.worldTransforms[t]);
}

// Prints one vertex, where v selects the vertex and i is its position in the face index list, used
// only for the label. If one of the arrays is too short for v, the whole line is left out.
void showVertexLine(const DrawData& data, uint32_t i, uint32_t v) {
    const uint64_t n = v;
    // The arrays have different strides: three floats per position, two per texture coordinate and
    // four bytes per normal or color. Vertex 5 therefore needs 18, 12 and 24 elements. The
    // products are 64-bit because in 32 bits (0x3FFFFFFF + 1) * 4 would wrap to 0 and pass the
    // test.
    if ((n + 1) * 3 > data.positions.size() || (n + 1) * 2 > data.texcoords.size() ||
        (n + 1) * 4 > data.normalColors.size() || n >= data.viewProjIndices.size() || n >= data.worldIndices.size() ||
        n >= data.fogIndices.size() || n >= data.lightIndices.size() || n >= data.lightCounts.size() ||
        n >= data.lookAtIndices.size() || n >= data.transformedPositions.size() || n >= data.screenPositions.size()) {
        return;
    }
    const float* pos = &data.positions[n * 3];
    const float* tc = &data.texcoords[n * 2];
    const uint8_t* nc = &data.normalColors[n * 4];
    const float4& tf = data.transformedPositions[n];
    const float4& scr = data.screenPositions[n];
    ImGui::Text("#%u: INDEX %u POS %0.2f %0.2f %0.2f TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u "
                "LIGHT %u/%u LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
                i, v, pos[0], pos[1], pos[2], tc[0], tc[1], nc[0], nc[1], nc[2], nc[3], data.viewProjIndices[n],
                data.worldIndices[n], data.fogIndices[n], data.lightIndices[n], data.lightCounts[n],
                data.lookAtIndices[n], tf.x, tf.y, tf.z, tf.w, scr.x, scr.y, scr.z);
}

// A projection with RSP transforms stores indexed vertices, so its triangles go through
// faceIndices to the vertex arrays. Other projections store their vertices already expanded in the
// raw arrays, which are read directly and have no model matrices to show.
void showGeometry(const DebuggerFrame& frame, const Projection& projection, const DrawCallEntry& entry) {
    const DrawData& data = frame.workload.drawData;
    const DrawCall& call = entry.call;
    // This is the number of vertices, three per triangle, and not an end position: the loops add
    // it to their start. Two triangles starting at 30 cover 30 to 35. Being 64-bit, it also keeps
    // that sum from wrapping.
    const uint64_t end = uint64_t(3) * call.triangleCount;
    if (projection.usesRSPTransform()) {
        ImGui::Text("Face Indices Start: %u", entry.transformedIndexStart);
        if (debuggerNode("Vertex contents", std::nullopt, "Vertex contents")) {
            ImGui::Indent();
            for (uint64_t i = entry.transformedIndexStart; i < entry.transformedIndexStart + end; i++) {
                if (i >= data.faceIndices.size()) {
                    break;
                }
                showVertexLine(data, uint32_t(i), data.faceIndices[i]);
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        if (debuggerNode("Min/Max model matrix", std::nullopt, "Min/Max model matrix: %u/%u", call.minTransformIndex,
                         call.maxTransformIndex)) {
            ImGui::Indent();
            showModelMatrix(data, call.minTransformIndex, "Min");
            showModelMatrix(data, call.maxTransformIndex, "Max");
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::NewLine();
        return;
    }
    if (debuggerNode("Triangle contents", std::nullopt, "Triangle contents")) {
        ImGui::Indent();
        // Raw vertices have no index list, so i addresses them directly. Vertex 10 uses position
        // and color floats 40 to 43 and texture coordinates 20 and 21. The first vertex that does
        // not fit ends the loop, as later ones cannot fit either.
        for (uint64_t i = entry.rawIndexStart; i < entry.rawIndexStart + end; i++) {
            if ((i + 1) * 4 > data.rawPositions.size() || (i + 1) * 2 > data.rawTexcoords.size() ||
                (i + 1) * 4 > data.rawColors.size()) {
                break;
            }
            const float* pos = &data.rawPositions[i * 4];
            const float* tc = &data.rawTexcoords[i * 2];
            const float* col = &data.rawColors[i * 4];
            ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(i), pos[0],
                        pos[1], pos[2], pos[3], tc[0], tc[1], col[0], col[1], col[2], col[3]);
        }
        ImGui::Unindent();
        ImGui::TreePop();
    }
}

// Shows the range of the workload's load list that belongs to this call. The range is cut short if
// it runs past the end of the list.
void showLoadOperations(const DebuggerFrame& frame, const DrawCall& call) {
    const DebuggerInspector& inspector = frame.inspector;
    const std::vector<LoadOperation>& loads = frame.workload.drawData.loadOperations;
    for (uint32_t l = 0; l < call.loadCount; l++) {
        // g is the position in the workload's list and l the position within the call. With
        // loadIndex 40 and l 2, the label reads #2 while focus is compared against 42, so
        // focusLoadIndex must hold the workload-wide position.
        const uint64_t g = uint64_t(call.loadIndex) + l;
        if (g >= loads.size()) {
            break;
        }
        const LoadOperation& load = loads[g];
        // The nodes are given the same id string, so the pushed number is what keeps their ImGui
        // state apart. The PopID below must run whether or not the node is open.
        ImGui::PushID(int(l));
        const bool open =
            debuggerNode("Load operation", focusState(inspector, inspector.focusLoadIndex, uint32_t(g)),
                         "Load operation #%d:", int(l));
        scrollIfFocused(inspector, inspector.focusLoadIndex, uint32_t(g));
        if (open) {
            ImGui::Indent();
            ImGui::TextUnformatted("Texture");
            ImGui::Indent();
            ImGui::Text("Address: 0x%08X", load.texture.address);
            showImageFormat("Color format:", load.texture.fmt);
            showImageSize("Pixel size:", load.texture.siz);
            ImGui::Text("Width: %u", load.texture.width);
            ImGui::Unindent();
            ImGui::TextUnformatted("Tile");
            ImGui::Indent();
            showTileFields(load.tile);
            ImGui::Unindent();
            ImGui::TextUnformatted("Operation");
            ImGui::Indent();
            ImGui::TextUnformatted("Type:");
            ImGui::SameLine();
            switch (load.type) {
            case LoadOperation::Type::Tile:
            case LoadOperation::Type::TLUT:
            case LoadOperation::Type::Block: {
                const bool block = load.type == LoadOperation::Type::Block;
                ImGui::TextUnformatted(load.type == LoadOperation::Type::Tile ? "Tile" : (block ? "Block" : "TLUT"));
                ImGui::Text("Tile #%u", load.tileIndex);
                ImGui::Text("Upper left S %u (%0.2f)", load.uls, load.uls / 4.0f);
                ImGui::Text("Upper left T %u (%0.2f)", load.ult, load.ult / 4.0f);
                ImGui::Text("Lower right S %u (%0.2f)", load.lrs, load.lrs / 4.0f);
                // A block load has no lower right T. The same field carries its DXT value, which
                // is printed raw because dividing it by four would mean nothing.
                if (block) {
                    ImGui::Text("DXT %u", load.lrt);
                } else {
                    ImGui::Text("Lower right T %u (%0.2f)", load.lrt, load.lrt / 4.0f);
                }
                break;
            }
            default:
                // Ends the row that SameLine kept open after "Type:", so the next text does not
                // land on it.
                ImGui::NewLine();
                break;
            }
            ImGui::Unindent();
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// Shows the call's range of the workload's tile list, indexed the same way as the loads: l for
// labels and ids, g for focus. Each open tile also offers its replacement or tile copy details and
// the dump buttons.
void showTextureTiles(DebuggerFrame& frame, const DrawCall& call) {
    DebuggerInspector& inspector = frame.inspector;
    const std::vector<CallTile>& tiles = frame.workload.drawData.callTiles;
    DebuggerInspector::FileDialogResults& results = *inspector.fileDialogResults;
    // The palette type bits stay in place at 14 and 15 rather than being shifted down. The value
    // travels in this form through the PNG request to the TMEM decoder.
    const uint32_t tlut = call.otherModeH() & 0xC000u;
    for (uint32_t l = 0; l < call.tileCount; l++) {
        const uint64_t g = uint64_t(call.tileIndex) + l;
        if (g >= tiles.size()) {
            break;
        }
        const CallTile& tile = tiles[g];
        ImGui::PushID(int(l));
        const bool open = debuggerNode("Texture tile", focusState(inspector, inspector.focusTileIndex, uint32_t(g)),
                                       "Texture tile #%d:", int(l));
        scrollIfFocused(inspector, inspector.focusTileIndex, uint32_t(g));
        if (open) {
            ImGui::Indent();
            showTileFields(tile.loadTile);
            ImGui::Text("Sample Width %u", tile.sampleWidth);
            ImGui::Text("Sample Height %u", tile.sampleHeight);
            const FixedRect& bounds = tile.sampledBounds;
            // A lower right corner above or left of the upper left one means the bounds are empty,
            // so no range is printed. Equal corners still count as one sampled coordinate.
            if (bounds.lrx >= bounds.ulx && bounds.lry >= bounds.uly) {
                ImGui::Text("Min Texcoord: %d %d", bounds.ulx, bounds.uly);
                ImGui::Text("Max Texcoord: %d %d", bounds.lrx, bounds.lry);
            }
            if (tile.usesTileCopy) {
                const std::map<uint64_t, TileCopy>* copies = frame.services.tileCopies;
                // Without a map there is no end() to ask for, so a default iterator stands in. It
                // must not be compared, which is why the next condition tests copies before found.
                const auto found = copies != nullptr ? copies->find(tile.textureHash) : decltype(copies->end()){};
                if (copies != nullptr && found != copies->end()) {
                    const TileCopy& copy = found->second;
                    if (debuggerNode("Tile Copy", std::nullopt, "Tile Copy ID %llu", ull(copy.id))) {
                        ImGui::Indent();
                        ImGui::Text("Address %u / 0x%X", copy.address, copy.address);
                        ImGui::Text("Left %u", copy.x);
                        ImGui::Text("Top %u", copy.y);
                        ImGui::Text("Width %u", copy.width);
                        ImGui::Text("Height %u", copy.height);
                        ImGui::Unindent();
                        ImGui::TreePop();
                    }
                }
            } else {
                // Cycle type 2 is copy mode, which does not filter, and zero in bits 12 and 13
                // selects point sampling. Only a filtered tile gets the automatic replacement
                // shift.
                const bool filtered = call.cycleType() != 2 && (call.otherModeH() & 0x3000u) != 0;
                inspectTextureReplacement(frame.replacement, tile.textureHash,
                                          filtered ? ReplacementShift::Auto : ReplacementShift::None);
            }
            if (ImGui::Button("Dump PNG")) {
                requestPngDump(inspector, frame.services.dialogs, tile, tlut);
            }
            ImGui::SameLine();
            if (ImGui::Button("Dump TMEM")) {
                requestTmemDump(inspector, frame.services.dialogs, tile);
            }
            // Runs on each GUI frame while the node is open, because the dialog's answer may
            // arrive long after the click. If the node is closed by then, the request stays
            // pending until a tile with that hash is open again.
            runTextureDumps(results, frame.services.textures, tile.textureHash, frame.workload.frameNumber);
            if (tile.tmemOverflow) {
                ImGui::TextUnformatted(
                    "Tile parameters are misconfigured. A replacement texture can't be dumped accurately to PNG.");
            }
            ImGui::Unindent();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// Shows how the blender is set up from the two other mode words. Both cycles' inputs are listed
// even when the cycle type uses fewer, so the counts at the top tell which ones matter.
void showBlender(uint32_t L, uint32_t H) {
    const uint32_t cycleType = (H >> 20) & 3u;
    // One-cycle mode (0) uses one blender cycle and two-cycle mode (1) uses two. Copy and fill
    // modes (2 and 3) bypass the blender and give 0.
    const int used = cycleType == 1 ? 2 : (cycleType == 0 ? 1 : 0);
    // Bit 14 forces blending, so every used cycle is computed. Without it the last used cycle is
    // not counted: two-cycle mode gives 1 and one-cycle mode gives 0. The max keeps copy and fill
    // modes at 0 instead of -1.
    const int computed = (L & 0x4000u) != 0 ? used : std::max(used - 1, 0);
    ImGui::Text("Blender cycles used: %d", used);
    ImGui::Text("Blender cycles computed: %d", computed);
    // The decoder takes both words as one 64-bit value, with the high word in the upper half.
    const BlenderAnalysis analysis = decodeBlender((uint64_t(H) << 32) | L);
    ImGui::Text("Blender simple emulation: %d", int(analysis.standard));
    if (!analysis.standard) {
        ImGui::Text("Blender approximation: %d", int(analysis.fastPathMode));
    }
    for (int c = 0; c < 2; c++) {
        const BlenderCycle cycle = blenderCycle(L, c);
        const char* P = blenderInputName(BlenderInput::Color, cycle.P);
        const char* M = blenderInputName(BlenderInput::Color, cycle.M);
        const char* A = blenderInputName(BlenderInput::A, cycle.A);
        const char* B = blenderInputName(BlenderInput::B, cycle.B);
        ImGui::Text("Cycle #%d:", c);
        ImGui::Indent();
        ImGui::Text("P: %s", P);
        ImGui::Text("M: %s", M);
        ImGui::Text("A: %s", A);
        ImGui::Text("B: %s", B);
        ImGui::Text("Color = (%s * %s + %s * %s)", P, A, M, B);
        // The division is shown only on the last computed cycle. With computed at 2 that is cycle
        // 1; with computed at 0 the comparison is against -1 and neither cycle gets it.
        if (c == computed - 1) {
            ImGui::SameLine();
            ImGui::Text(" / (%s + %s)", A, B);
        }
        if (!analysis.standard) {
            ImGui::Text("Passthrough: %d", int(analysis.trivial[c]));
            ImGui::Text("Numerator can overflow: %d", int(analysis.usesB[c]));
            ImGui::Text("Uses framebuffer color: %d", int(analysis.readsMemory[c]));
        }
        ImGui::Unindent();
    }
}

// Shows the render state recorded with the call. The framebuffer pair is needed only for its pixel
// size, which decides how the fill color is read.
void showModes(const FramebufferPair& pair, const DrawCall& call) {
    const uint32_t L = call.otherModeL();
    const uint32_t H = call.otherModeH();
    if (debuggerNode("Combine", std::nullopt, "Combine: %u %u", call.combinerWord0(), call.combinerWord1())) {
        ImGui::Indent();
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", colorCombinerText(call.colorCombiner, cycle).c_str());
            ImGui::Text("Alpha: %s", alphaCombinerText(call.colorCombiner, cycle).c_str());
            ImGui::Unindent();
        }
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (debuggerNode("Other mode low", std::nullopt, "Other mode low: %u", L)) {
        ImGui::Indent();
        showOtherModeL(L);
        showBlender(L, H);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    if (debuggerNode("Other mode high", std::nullopt, "Other mode high: %u", H)) {
        ImGui::Indent();
        showOtherModeH(H);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    const uint32_t gm = call.geometryMode;
    if (debuggerNode("Geometry mode", std::nullopt, "Geometry mode: %u", gm)) {
        ImGui::Indent();
        ImGui::Text("Lighting: %d", int((gm >> 17) & 1u));
        ImGui::Text("Point lighting: %d", int((gm >> 22) & 1u));
        ImGui::Text("Texture gen: %d", int((gm >> 18) & 1u));
        ImGui::Text("Texture gen linear: %d", int((gm >> 19) & 1u));
        ImGui::Text("Fog: %d", int((gm >> 16) & 1u));
        // Microcodes place the cull and smooth shading flags at different bits, so their masks
        // come with the call, while the other flags here use fixed shifts. The cull value is
        // printed still in place, not as 0 or 1.
        ImGui::Text("Cull flags: %u", gm & call.cullBothMask);
        ImGui::Text("Shading: %u", (gm >> 2) & 1u);
        ImGui::Text("Shading smooth: %u", (gm & call.shadingSmoothMask) != 0 ? 1u : 0u);
        ImGui::Unindent();
        ImGui::TreePop();
    }
    // Size 3 is a 32-bit color image, whose fill color is one RGBA8 value. Otherwise the low 16
    // bits are read as RGBA5551: 0xF801F801 becomes 0xF801, which is full red with alpha set.
    const float4 fill = pair.colorSiz == 3 ? colorFromRGBA8(call.fillColor) : colorFromRGBA5551(uint16_t(call.fillColor));
    ImGui::Text("Prim color: %f %f %f %f", call.primColor.x, call.primColor.y, call.primColor.z, call.primColor.w);
    ImGui::Text("Prim LOD (Frac/Min): %f %f", call.primLOD.x, call.primLOD.y);
    ImGui::Text("Prim depth (Z/DZ): %f %f", call.primDepth.x, call.primDepth.y);
    ImGui::Text("Env color: %f %f %f %f", call.envColor.x, call.envColor.y, call.envColor.z, call.envColor.w);
    ImGui::Text("Fog color: %f %f %f %f", call.fogColor.x, call.fogColor.y, call.fogColor.z, call.fogColor.w);
    ImGui::Text("Fill color: %f %f %f %f", fill.x, fill.y, fill.z, fill.w);
    ImGui::Text("Blend color: %f %f %f %f", call.blendColor.x, call.blendColor.y, call.blendColor.z,
                call.blendColor.w);
    ImGui::Text("Convert K: %d %d %d %d %d %d", call.convertK[0], call.convertK[1], call.convertK[2], call.convertK[3],
                call.convertK[4], call.convertK[5]);
    ImGui::Text("Key center: %f %f %f", call.keyCenter.x, call.keyCenter.y, call.keyCenter.z);
    ImGui::Text("Key scale: %f %f %f", call.keyScale.x, call.keyScale.y, call.keyScale.z);
    ImGui::Text("Scissor: %d %d %d %d", call.scissorRect.ulx, call.scissorRect.uly, call.scissorRect.lrx,
                call.scissorRect.lry);
    ImGui::Text("Scissor Mode: %u", call.scissorMode);
}

void shaderDumpButtons(const DebuggerFrame& frame, const DrawCallEntry& entry) {
    // Each button is called in its own statement so that both are always drawn. Joining the calls
    // with || would skip the second button on the frame the first is pressed.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (pixel || vertex) {
        requestShaderDump(frame.services.dialogs, entry.description, pixel);
    }
}

} // namespace

// Builds the key from the call's texture hashes and its combiner, other mode and geometry mode
// words. State such as colors, scissor and vertices is not part of it, so calls differing only in
// those get equal keys.
DrawCallKey makeDrawCallModKey(const Workload& workload, const DrawCall& call) {
    DrawCallKey key;
    const std::vector<CallTile>& tiles = workload.drawData.callTiles;
    // The key has a fixed number of hash slots, so tiles beyond HashCount are left out.
    const uint32_t count = std::min<uint32_t>(call.tileCount, DrawCallKey::HashCount);
    for (uint32_t l = 0; l < count; l++) {
        const uint64_t g = uint64_t(call.tileIndex) + l;
        // Tile l goes to slot l even when an earlier tile was skipped. If tile 0 has a zero hash
        // and tile 1 a real one, slot 0 keeps its default and slot 1 is filled, so hashes never
        // move to another tile's slot.
        if (g < tiles.size() && tiles[g].textureHash != 0) {
            key.tmemHashes[l] = tiles[g].textureHash;
        }
    }
    key.combineL = call.combinerWord0();
    key.combineH = call.combinerWord1();
    key.otherModeL = call.otherModeL();
    key.otherModeH = call.otherModeH();
    key.geometryMode = call.geometryMode;
    return key;
}

// Opens a save dialog and records the request for runTextureDumps; no pixels are decoded here.
// Without a dialog service the button does nothing.
void requestPngDump(DebuggerInspector& inspector, DebuggerFileDialogs* dialogs, const CallTile& tile, uint32_t tlut) {
    if (dialogs == nullptr) {
        return;
    }
    // The callback may run after this GUI frame, when the inspector or tile reference could be
    // gone. It therefore owns a share of the results and copies of the tile fields instead of
    // capturing references.
    std::shared_ptr<DebuggerInspector::FileDialogResults> results = inspector.fileDialogResults;
    const LoadTile loadTile = tile.loadTile;
    const uint64_t hash = tile.textureHash;
    dialogs->saveFile({FileDialogFilter("PNG Files", "png")},
                      [results, loadTile, tlut, hash](const std::filesystem::path& path) {
                          std::lock_guard lock(results->mutex);
                          // An empty path counts as no request, since runTextureDumps acts only on
                          // a path that is not empty.
                          results->dumpPngPath = path;
                          results->dumpLoadTile = loadTile;
                          results->dumpTlut = tlut;
                          results->dumpTextureHash = hash;
                      });
}

// Works like requestPngDump but records only the path and hash, because raw TMEM bytes are written
// without decoding and need no tile or palette type.
void requestTmemDump(DebuggerInspector& inspector, DebuggerFileDialogs* dialogs, const CallTile& tile) {
    if (dialogs == nullptr) {
        return;
    }
    std::shared_ptr<DebuggerInspector::FileDialogResults> results = inspector.fileDialogResults;
    const uint64_t hash = tile.textureHash;
    dialogs->saveFile({FileDialogFilter("BIN Files", "bin")}, [results, hash](const std::filesystem::path& path) {
        std::lock_guard lock(results->mutex);
        results->dumpTmemPath = path;
        results->dumpTextureHash = hash;
    });
}

void requestShaderDump(DebuggerFileDialogs* dialogs, const ShaderDescription& description, bool pixelShader) {
    if (dialogs == nullptr) {
        return;
    }
    // The text is generated at the click, while the description is at hand. The callback then owns
    // the chosen shader's string and depends on nothing from the workload.
    const RasterShaderText text = generateRasterShaderText(description);
    std::string shader = pixelShader ? text.pixelShader : text.vertexShader;
    dialogs->saveFile({FileDialogFilter("HLSL", "hlsl")}, [shader = std::move(shader)](const std::filesystem::path& path) {
        // An empty path means no file was chosen, so nothing is written.
        if (path.empty()) {
            return;
        }
        if (std::FILE* file = std::fopen(path.c_str(), "w")) {
            std::fwrite(shader.data(), 1, shader.size(), file);
            std::fclose(file);
        }
    });
}

// Decodes a copy of TMEM through the tile's format and writes it as an RGBA PNG. Returns false for
// a size out of range, a file that cannot be opened or a failed encode. tlut holds the palette
// bits still in place.
bool writeTexturePNG(const std::filesystem::path& path, const std::vector<uint8_t>& tmem, const LoadTile& tile,
                     uint32_t width, uint32_t height, int32_t tlut) {
    // stb takes the row stride as an int, so width * 4 has to fit: the largest width allowed,
    // 536870911, gives 2147483644, and one more would exceed INT32_MAX. These tests run before
    // fopen, so a rejected size leaves an existing file untouched.
    if (width == 0 || height == 0 || width > uint32_t(INT32_MAX / 4) || height > uint32_t(INT32_MAX)) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    // A cached copy holds at most the bytes of TMEM; what it lacks reads as zero.
    std::array<uint8_t, TMEMBytes> image{};
    std::copy_n(tmem.begin(), std::min(tmem.size(), image.size()), image.begin());
    std::vector<uint32_t> pixels;
    decodeTMEMToRGBA32(TMEMImage(image), tile, width, height, tlut, pixels);
    // stb reads each 32-bit pixel as four bytes in memory order, red first. The last argument is
    // the row stride in bytes, so a width of 64 gives 256.
    const int written = stbi_write_png_to_func(appendToFile, file, int(width), int(height), 4, pixels.data(),
                                               int(width * 4));
    std::fclose(file);
    return written != 0;
}

// Carries out pending dumps for the texture with this hash. Callers pass the hash of the tile they
// are showing, and requests for other textures stay untouched. The PNG and TMEM requests have
// separate paths but share one hash field.
void runTextureDumps(DebuggerInspector::FileDialogResults& results, DebuggerTextures* textures, uint64_t hash,
                     uint64_t frame) {
    if (!results.dumpPngPath.empty() && results.dumpTextureHash == hash) {
        std::vector<uint8_t> tmem;
        uint32_t width = 0, height = 0;
        if (textures != nullptr && textures->textureTMEM(hash, frame, tmem, width, height)) {
            writeTexturePNG(results.dumpPngPath, tmem, results.dumpLoadTile, width, height, int32_t(results.dumpTlut));
        }
        // Cleared whether or not the file was written. Otherwise a texture that is unavailable
        // would be tried again on every frame, and a finished dump would be written repeatedly.
        results.dumpPngPath.clear();
    }
    if (!results.dumpTmemPath.empty() && results.dumpTextureHash == hash) {
        std::vector<uint8_t> tmem;
        uint32_t width = 0, height = 0;
        if (textures != nullptr && textures->textureTMEM(hash, frame, tmem, width, height)) {
            if (std::FILE* file = std::fopen(results.dumpTmemPath.c_str(), "wb")) {
                std::fwrite(tmem.data(), 1, tmem.size(), file);
                std::fclose(file);
            }
        }
        results.dumpTmemPath.clear();
    }
}

// Draws the whole detail view of one call. The indices p, j and k are used unchecked and must be
// valid for the workload. The two output parameters are written only when the mod button is
// pressed, so the caller has to initialize drawCallKeyCreated.
void drawCallDetails(DebuggerFrame& frame, uint32_t p, uint32_t j, uint32_t k, DrawCallKey& drawCallKey,
                     bool& drawCallKeyCreated) {
    const FramebufferPair& pair = frame.workload.framebufferPairs[p];
    const Projection& projection = pair.projections[j];
    const DrawCallEntry& entry = projection.drawCalls[k];
    const DrawCall& call = entry.call;
    ImGui::Indent();
    if (ImGui::Button("Create draw call mod")) {
        drawCallKey = makeDrawCallModKey(frame.workload, call);
        drawCallKeyCreated = true;
    }
    if (call.drawStatus != 0) {
        ImGui::TextUnformatted("Draw Attributes Changed");
        ImGui::Indent();
        // Each of bits 0 to 27 stands for one attribute that drawAttributeName can label. A status
        // of 5 lists the names for bits 0 and 2.
        for (uint32_t bit = 0; bit <= 27; bit++) {
            if ((call.drawStatus >> bit) & 1u) {
                ImGui::TextUnformatted(drawAttributeName(bit));
            }
        }
        ImGui::Unindent();
    }
    if (projection.type == Projection::Rectangle) {
        // Rectangle corners count quarter pixels, so 1280 prints as 320.00. The texture steps
        // below have ten fraction bits, so 1024 prints as 1.000000. The raw step is shown as
        // unsigned 32-bit, which makes -1024 appear as 4294966272 beside -1.000000.
        const FixedRect& r = call.rect;
        ImGui::NewLine();
        ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0f,
                    r.uly / 4.0f, r.lrx / 4.0f, r.lry / 4.0f);
        ImGui::Text("Dsdx: %u (%0.6f)", uint32_t(int32_t(call.texRectDsDx)), call.texRectDsDx / 1024.0f);
        ImGui::Text("Dtdy: %u (%0.6f)", uint32_t(int32_t(call.texRectDtDy)), call.texRectDtDy / 1024.0f);
    }
    ImGui::NewLine();
    ImGui::Text("Triangle count: %u", call.triangleCount);
    showGeometry(frame, projection, entry);
    showLoadOperations(frame, call);
    showTextureTiles(frame, call);
    showModes(pair, call);
    shaderDumpButtons(frame, entry);
    ImGui::Unindent();
}

} // namespace RO64
