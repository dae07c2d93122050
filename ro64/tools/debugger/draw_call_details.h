// The view of one draw call in the debugger's tree: everything the workload recorded about it,
// and its actions: making a draw-call mod key, dumping a tile's texture as PNG or TMEM bytes,
// dumping its shaders, and the replacement panel of each tile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/tools/debugger/debugger_services.h"
#include "ro64/tools/debugger/texture_replacement_panel.h"

namespace RO64 {

// What the windows of one debugger frame share.
struct DebuggerFrame {
    DebuggerInspector& inspector;
    Workload& workload;
    const DebuggerServices& services;
    TextureReplacementContext replacement;
};

// The key of a draw-call mod: the hashes of the call's first eight tiles (a tile past the
// workload's list leaves its slot 0), its combiner, other modes and geometry mode.
DrawCallKey makeDrawCallModKey(const Workload& workload, const DrawCall& call);

// What the dump buttons do: a save dialog whose choice is stored in the inspector's results
// record, to be carried out when the tile of the same hash is drawn (the PNG with the
// texture-LUT mode tlut of the call whose button was pressed); the shader text is written by
// the dialog's callback.
void requestPngDump(DebuggerInspector& inspector, DebuggerFileDialogs* dialogs, const CallTile& tile, uint32_t tlut);
void requestTmemDump(DebuggerInspector& inspector, DebuggerFileDialogs* dialogs, const CallTile& tile);
void requestShaderDump(DebuggerFileDialogs* dialogs, const ShaderDescription& description, bool pixelShader);

// Writes the texture as a four-channel PNG decoded from its TMEM bytes; false, writing
// nothing, when its size is empty or the file cannot be made.
bool writeTexturePNG(const std::filesystem::path& path, const std::vector<uint8_t>& tmem, const LoadTile& tile,
                     uint32_t width, uint32_t height, int32_t tlut);
// Carries out the PNG and TMEM dumps that the results record asks for a tile of hash, and
// clears them. The caller holds the record's mutex.
void runTextureDumps(DebuggerInspector::FileDialogResults& results, DebuggerTextures* textures, uint64_t hash,
                     uint64_t frame);

// Draws call k of projection j of pair p; inside the inspector's tree, under its results mutex.
void drawCallDetails(DebuggerFrame& frame, uint32_t p, uint32_t j, uint32_t k, DrawCallKey& drawCallKey,
                     bool& drawCallKeyCreated);

} // namespace RO64
