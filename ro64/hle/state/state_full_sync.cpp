// The full sync: the end of a game frame. The frame's tiles are checked, every draw call
// gets its shader description and render parameters, the draw data goes to the GPU, the
// textures are requested, materials and lights are applied, and the workload is handed to
// the thread that renders it; then what lasts one frame is reset.
#include <algorithm>
#include <climits>
#include <cmath>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/rdp/blender_analysis.h"
#include "ro64/hle/rdp/combiner_inputs.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rdp/tile_shift.h"
#include "ro64/hle/rdp/tmem_reach.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/textures/frame_texture_cache.h"
#include "ro64/textures/texture_dumper.h"

namespace RO64 {

namespace {

// Turns the draw calls gathered over a game frame into uploads, shader descriptions and materials,
// then hands the workload on. fullSync sets the order: checkCallTiles settles the tile flags that
// buildShaderDescriptions reads, the draw data is uploaded next, and textures and materials
// follow. The per-call arrays are filled by walking pairs, projections and calls in the same
// order, so one position means the same call in each. Writes to the workload end before
// advanceWriteCursor; presentEarly only reads it afterwards.
constexpr uint32_t FillCycle = 3;

// The texels a tile can sample on one axis, from the bounds its primitives reached: the
// range [lo, hi) relative to the tile's origin, clamped to the tile when it clamps, and the
// mask's size when a masked axis reaches outside it.
int64_t sampledSpan(int32_t boundsLo, int32_t boundsHi, bool empty, uint16_t ul, uint16_t lr, uint8_t shift,
                    uint8_t mask, uint8_t cm) {
    // An empty box leaves the range open on both sides, so that only the clamp or the mask below
    // limits it.
    int64_t lo = INT_MIN;
    int64_t hi = INT_MAX;
    if (!empty) {
        const double scale = tileShiftScale(shift);
        // The tile origin is in quarter texels. At a scale of 1, bounds of 10 to 40 with ul = 8
        // give lo = 10 - 2 = 8 and hi = 40 - 2 = 38.
        lo = int64_t(std::trunc(double(boundsLo) * scale)) - int64_t(ul / 4);
        hi = int64_t(std::ceil(double(boundsHi) * scale)) - int64_t(ul / 4);
    }
    // An axis without a mask is handled as clamped. Its upper limit is the quarter-texel extent
    // plus 3, shifted down: ul = 0 and lr = 126 give 129 >> 2 = 32.
    if ((cm & 2) != 0 || mask == 0) {
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, (int64_t(lr) - int64_t(ul) + 3) >> 2);
    }
    // Reaching outside the mask wraps, so the whole masked size may be read. With mask 5, the
    // range [-3, 20) returns 32, while [0, 20) stays inside and returns 20.
    if (mask != 0 && (lo < 0 || (int64_t(1) << mask) < hi)) {
        return int64_t(1) << mask;
    }
    // The result counts from the tile's origin, not from lo, and is negative when a clamped tile
    // has lr well below ul.
    return hi;
}

// Fits a span into the 16-bit size fields: a negative span becomes 0 and anything above 65535
// becomes 65535.
uint16_t toSampleSize(int64_t span) { return uint16_t(std::clamp<int64_t>(span, 0, 0xFFFF)); }

// Only format, texel size and the clamp modes count; tiles that differ in address or extent still
// compare equal.
bool sameTileForm(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.cms == b.cms && a.cmt == b.cmt;
}

// Colour × (1 + (c - 1) × amount) per component.
float3 tinted(float3 color, float3 by, float amount) {
    // An amount of 0 keeps the colour and 1 multiplies it by the tint in full; a tint of 0.5 at
    // amount 0.5 multiplies by 0.75.
    return color * (float3(1.0f) + (by - float3(1.0f)) * amount);
}

// A light of a material preset's lights preset, placed at the draw call: scaled about and moved
// to the call's last world transform, and tinted and attenuated by its colours.
LightRecord presetLight(const LightRecord& light, const PresetMaterial& preset, const DrawCall& call,
                        float3 translation) {
    LightRecord record = light;
    record.position = record.position * preset.lightScale + translation;
    record.attenuationRadius *= preset.lightScale;
    // The primitive colour is applied first and the environment colour on top of it, so the
    // effects of both multiply.
    const struct {
        float4 color;
        float colorTint;
        float alphaAttenuation;
    } sources[2] = {
        {call.primColor, preset.lightPrimColorTint, preset.lightPrimAlphaAttenuation},
        {call.envColor, preset.lightEnvColorTint, preset.lightEnvAlphaAttenuation},
    };
    for (const auto& source : sources) {
        if (source.colorTint > 0.0f) {
            record.diffuseColor = tinted(record.diffuseColor, source.color.xyz(), source.colorTint);
            record.specularColor = tinted(record.specularColor, source.color.xyz(), source.colorTint);
        }
        if (source.alphaAttenuation > 0.0f) {
            // An alpha of 0.5 halves the radius at a strength of 1 and leaves three quarters of it
            // at a strength of 0.5.
            record.attenuationRadius *= 1.0f + (source.color.w - 1.0f) * source.alphaAttenuation;
        }
    }
    return record;
}

} // namespace

// The workload queue and the three configurations are used without a null test and must be set.
// The worker, shader cache, texture cache, uploaders, interpreter and present queue may be null,
// and their steps are then skipped.
void State::fullSync() {
    // A second full sync in one task comes after the first one's pixels.
    finishRenderToRAM(true);
    // The open draw call must reach its pair before that pair is closed.
    flushDrawCall();
    finishFramebufferPair(FramebufferPair::EndOfFrame);
    Workload& workload = writeWorkload();

    // Operations are still pending here when no open pair was left to take them. They join the
    // last pair, or an otherwise empty one made from the current colour and depth images if the
    // frame has none.
    if (!pendingFramebufferOperations.empty() || !pendingFramebufferAddresses.empty()) {
        if (workload.framebufferPairCount == 0) {
            workload.addFramebufferPair(rdp->colorImage.address, rdp->colorImage.fmt, rdp->colorImage.siz,
                                        rdp->colorImage.width, rdp->depthImage);
        }
        FramebufferPair& last = workload.framebufferPairs[workload.framebufferPairCount - 1];
        last.framebufferOperations.insert(last.framebufferOperations.end(), pendingFramebufferOperations.begin(),
                                          pendingFramebufferOperations.end());
        last.framebufferAddresses.insert(last.framebufferAddresses.end(), pendingFramebufferAddresses.begin(),
                                         pendingFramebufferAddresses.end());
        pendingFramebufferOperations.clear();
        pendingFramebufferAddresses.clear();
    }

    workload.resolutionScale = extendedResolutionScale;
    workload.interpolationValues[0] = extendedInterpolationValues[0];
    workload.interpolationValues[1] = extendedInterpolationValues[1];

    // Rendering to RAM needs the frame pipeline's framebuffer renderer; without one the frame
    // takes the path that leaves rendering to the workload thread.
    const bool renderToRAM = (extendedRenderToRAM == ExtendedRenderToRAMNotSet
                                  ? ext.emulatorConfig->framebuffer.renderToRAM
                                  : extendedRenderToRAM != 0) &&
                             framebufferRenderer != nullptr && ext.worker != nullptr &&
                             ext.shaderLibrary != nullptr && renderTargetPairMap != nullptr;
    const bool developerMode = ext.userConfig->developerMode;
    // The frame's last run is left on the GPU; the DP interrupt and the workload thread wait
    // for it. In developer mode the tools may reach anything of the frame, so it ends here.
    const bool leaveInFlight = renderToRAM && !developerMode && ext.sharedState != nullptr &&
                               ext.sharedState->renderToRAMWatcher != nullptr;
    // Clears what the reused workload may still hold, so a frame that does not render to RAM
    // carries no old ticket.
    workload.renderToRAMTicket = 0;

    // The replay cursors start where this frame's loads and tiles start.
    const uint32_t loadStart = uint32_t(workload.drawRanges[uint32_t(DrawRange::LoadOperations)].start);
    const uint32_t tileStart = uint32_t(workload.drawRanges[uint32_t(DrawRange::RDPTiles)].start);

    checkCallTiles(workload, developerMode);
    buildShaderDescriptions(workload, developerMode);
    // One GPU tile for each call tile, sized before uploadFrameDrawData stores the array sizes.
    workload.drawData.gpuTiles.resize(workload.drawData.callTiles.size());
    uploadFrameDrawData(workload);
    if (renderToRAM) {
        framebufferRenderer->prepareDrawBufferRanges(framebufferDescriptorSets.get(), ext.worker, workload, 1.0f);
    }
    workload.saveDrawDataStarts();
    if (ext.shaderCache != nullptr && ext.shaderCache->ubershader() != nullptr) {
        ext.shaderCache->ubershader()->waitForPipelines();
    }

    // An empty directory turns dumping off by removing the hook; otherwise the directory is set
    // before the hook can be called.
    if (textureDumpDirectory.empty()) {
        textureRequests.setDumpHook(nullptr);
    } else {
        textureDumper->setDirectory(textureDumpDirectory);
        textureRequests.setDumpHook(textureDumper.get());
    }
    if (renderToRAM) {
        renderFrameToRAM(workload, loadStart, tileStart, leaveInFlight);
    } else {
        // Both cursors run on from one pair to the next, so the pairs have to be processed in
        // drawing order.
        uint32_t loadCursor = loadStart;
        uint32_t tileCursor = tileStart;
        for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
            processPairTextures(workload, i, loadCursor, tileCursor);
        }
        recordDrawDataCopies();
        if (ext.textureCache != nullptr) {
            ext.textureCache->waitForUploads();
        }
    }

    // The request side must forget what the cache evicted, or it would go on referring to textures
    // that are gone.
    if (ext.textureCache != nullptr) {
        evictedTextures.clear();
        if (ext.textureCache->evict(frameCounter, evictedTextures) && !evictedTextures.empty()) {
            textureRequests.forgetEvictedTextures(evictedTextures);
        }
    }
    // For a run still on the GPU the drawn framebuffers are kept with the run for later; otherwise
    // rendering to RAM ends here with them.
    if (renderToRAM) {
        if (renderToRAMInFlight()) {
            framebufferManager.collectDrawnFramebuffers(inFlight.drawn);
        } else {
            framebufferManager.collectDrawnFramebuffers(drawnFramebuffers);
            endRenderToRAM(drawnFramebuffers);
        }
    }

    workload.gameRefreshRate = extendedRefreshRate != ExtendedRefreshRateNotSet ? extendedRefreshRate
                                                                                 : viHistory.frameRate();
    const VIRegisterSnapshot& shown = viHistory.getVI().vi;
    // A VI state that shows nothing leaves the workload's size as it was.
    if (shown.visible()) {
        workload.viSize = shown.fbDimensions();
    }

    // The display-list timer stops here and starts again after the hand-over, so inspection and
    // material work are not measured.
    displayListTimer.end();
    displayListTimer.logAccumulated();
    screenUpdateTimer.logAccumulated();
    screenUpdateTimer.clear();
    // Taken before the cursor advances, so it names this frame's workload.
    lastWorkloadIndex = ext.workloadQueue->writeCursor;
    if (developerMode) {
        inspect();
    }

    // Lights of enabled presets are added once per frame and unchanged. Those that a material
    // preset names are placed per draw call in applyMaterials, which does not ask whether their
    // lights preset is enabled.
    for (const auto& [name, preset] : lightsLibrary) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                workload.pointLights.push_back(light.light);
            }
        }
    }
    applyMaterials(workload);

    fillWorkloadIds(workload, false);
    ext.workloadQueue->advanceWriteCursor();
    displayListTimer.clear();
    displayListTimer.start();

    presentEarly(workload);

    // The cursor has moved, so writeWorkload() now returns the next frame's workload and not the
    // one just handed over.
    ext.workloadQueue->writeWorkload().resetForFrame(frameCounter);
    frameCounter++;
    framebufferManager.nextFrame();
    framebufferManager.resetFrameState();
    // What a run still on the GPU uses stays until it is done.
    if (renderToRAMInFlight()) {
        inFlight.agingDue = true;
    } else {
        forgetIdleFramebuffers();
    }
    if (ext.interpreter != nullptr) {
        ext.interpreter->extendedOpcode = 0;
    }
    // Extended values last one frame. They are reset only here because the resolution scale,
    // interpolation values, render-to-RAM choice and refresh rate were read from them above.
    resetExtendedValues();
    rsp->resetExtended();
    rdp->clearExtended();
}

// Settles for each valid tile whether its tile copy can be used and whether it exceeds TMEM.
// Afterwards a valid tile that still uses a tile copy has no overflow flag. Messages are added
// only in developer mode; the flags are settled in either mode.
void State::checkCallTiles(Workload& workload, bool developerMode) {
    std::vector<CallTile>& tiles = workload.drawData.callTiles;
    for (uint32_t i = 0; i < uint32_t(tiles.size()); i++) {
        CallTile& tile = tiles[i];
        if (tile.valid == 0) {
            continue;
        }
        const LoadTile& t = tile.loadTile;
        if (developerMode && ((t.cms & 2) != 0 || t.masks == 0) && t.lrs < t.uls) {
            addMessage(WorkloadMessage::TextureTile,
                       "Texture tile #" + std::to_string(i) +
                           ": The tile uses horizontal clamp, but the left coordinate is a higher value than the "
                           "right coordinate. Only one column of pixels can be used.",
                       i);
        }
        if (developerMode && ((t.cmt & 2) != 0 || t.maskt == 0) && t.lrt < t.ult) {
            addMessage(WorkloadMessage::TextureTile,
                       "Texture tile #" + std::to_string(i) +
                           ": The tile uses vertical clamp, but the top coordinate is a higher value than the "
                           "bottom coordinate. Only one row of pixels can be used.",
                       i);
        }
        // Other tiles need no span, as nothing below would change their flags.
        if (tile.usesTileCopy != 0 || tile.tmemOverflow != 0) {
            const FixedRect& bounds = tile.sampledBounds;
            // A right edge left of the left edge marks bounds that no primitive reached.
            const int64_t width = sampledSpan(bounds.ulx, bounds.lrx, bounds.lrx < bounds.ulx, t.uls, t.lrs,
                                              t.shifts, t.masks, t.cms);
            const int64_t height = sampledSpan(bounds.uly, bounds.lry, bounds.lry < bounds.uly, t.ult, t.lrt,
                                               t.shiftt, t.maskt, t.cmt);
            if (tile.usesTileCopy != 0) {
                // The copy must cover the sampled span on both axes: a 64 by 32 copy serves 40 by
                // 32 texels but not 40 by 48. If it falls short the tile goes back to TMEM and
                // keeps its overflow flag.
                if (int64_t(tile.tileCopyWidth) >= width && int64_t(tile.tileCopyHeight) >= height) {
                    tile.tmemOverflow = 0;
                } else {
                    tile.usesTileCopy = 0;
                }
            }
            // A size beyond TMEM's byte count is replaced by the span the primitives really
            // reached, and the overflow test is repeated. A huge clamped tile of which only a
            // small corner is drawn can lose its overflow flag this way.
            if (tile.tmemOverflow != 0 && (tile.sampleWidth > TMEMBytes || tile.sampleHeight > TMEMBytes)) {
                tile.sampleWidth = toSampleSize(width);
                tile.sampleHeight = toSampleSize(height);
                tile.tmemOverflow = tileExceedsTMEM(t, tile.sampleWidth, tile.sampleHeight, tile.tlutMode != 0);
            }
        }
        if (developerMode && tile.tmemOverflow != 0) {
            addMessage(WorkloadMessage::TextureTile,
                       "Texture tile #" + std::to_string(i) +
                           ": The tile can sample more bytes than what TMEM can hold due to using a big mask or big "
                           "clamp coordinates. Unable to provide a fast path for texture sampling.",
                       i);
        }
    }
}

// Adds one rdpParams and one renderParams entry per draw call, fill-cycle calls included.
// applyMaterials adds its materials in the same order, so skipping a call in one place would shift
// the entries of all later calls.
void State::buildShaderDescriptions(Workload& workload, bool developerMode) {
    DrawData& data = workload.drawData;
    const UserConfiguration& user = *ext.userConfig;
    const bool scaleLOD = ext.enhancementConfig->textures.scaleLOD;
    const bool highColor = ext.shaderLibrary != nullptr && ext.shaderLibrary->usesHDR;
    uint64_t transformedIndex = workload.drawRanges[uint32_t(DrawRange::FaceIndices)].start;
    // Raw positions take four values per vertex, while the index counts vertices. A start of 400
    // gives index 100, and a call of two triangles moves it on to 106.
    uint64_t rawIndex = workload.drawRanges[uint32_t(DrawRange::RawPositions)].start / 4;

    for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            const bool rspProjection = projection.usesRSPTransform();
            for (uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCallEntry& entry = projection.drawCalls[c];
                const DrawCall& call = entry.call;
                entry.interpolationEnabled = true;
                entry.zero = 0.0f;
                // A call gets only the start index of the stream it draws from, and only that
                // stream's running index moves on.
                if (rspProjection) {
                    entry.transformedIndexStart = uint32_t(transformedIndex);
                    transformedIndex += 3 * uint64_t(call.triangleCount);
                } else {
                    entry.rawIndexStart = uint32_t(rawIndex);
                    rawIndex += 3 * uint64_t(call.triangleCount);
                }

                ShaderDescription& description = entry.description;
                description.ccL = call.combinerWord0();
                description.ccH = call.combinerWord1();
                description.omL = call.otherModeL();
                description.omH = call.otherModeH();

                const BlenderAnalysis blender = decodeBlender(call.otherMode);
                if (developerMode && !blender.standard && blender.fastPathMode == 0) {
                    addMessage(WorkloadMessage::Blender,
                               "Unable to provide a fast rendering path for blender with non-standard behavior. The "
                               "render mode might not be intentional.",
                               p, j, c);
                }

                const uint32_t omH = call.otherModeH();
                const bool textureLOD = (omH & 0x10000u) != 0;
                const uint32_t filterMode = (call.extendedRDPFlags >> 1) & 3u;
                // All 32 bits are in use: 0 to 3 call type and geometry, 4 filtering, 5 and 6
                // blender, 7 mixed LOD, 8 TMEM overflow, 9 to 16 clamp modes, 17 and 18 texture
                // use, 19 to 26 samplers, 27 upscaling, 28 LOD scaling, 29 high colour, 30 and 31
                // sample count. The values are masked to their widths so that none spills into its
                // neighbour.
                RenderFlags flags = 0;
                flags |= projection.type == Projection::Rectangle ? 1u : 0u;
                // Calls without an RSP transform have no geometry mode to ask: bits 1 and 3 are
                // set for them and the culling bit stays clear.
                flags |= (rspProjection ? (call.noN != 0) : true) ? (1u << 1) : 0u;
                flags |= (rspProjection && (call.geometryMode & call.cullBothMask) != 0) ? (1u << 2) : 0u;
                flags |= (!rspProjection || (call.geometryMode & call.shadingSmoothMask) != 0) ? (1u << 3) : 0u;
                // Filter mode 2 sets the bit whatever the user chose. Mode 1 does so only when the
                // call's own 0x3000 bits read 0x2000; in other cases the user's three-point
                // setting decides.
                if (!user.threePointFiltering || filterMode == 2 || (filterMode == 1 && (omH & 0x3000u) == 0x2000u)) {
                    flags |= 1u << 4;
                }
                flags |= (blender.fastPathMode & 3u) << 5;

                // Keeps the tile range inside the array: with 10 tiles, an index of 8 and a count
                // of 4 leave 2. An index at or past the end leaves 0 and skips the block.
                const uint32_t tilesAfter =
                    uint32_t(data.rdpTiles.size()) - std::min<uint32_t>(call.tileIndex, uint32_t(data.rdpTiles.size()));
                const uint32_t tileCount = std::min(call.tileCount, tilesAfter);
                if (tileCount > 0) {
                    const RDPTile* tiles = &data.rdpTiles[call.tileIndex];
                    bool allEqual = true;
                    for (uint32_t t = 1; t < tileCount; t++) {
                        allEqual = allEqual && sameTileForm(tiles[0], tiles[t]);
                    }
                    // One pair of tile settings cannot describe LOD tiles of different forms, so
                    // such a call gets only bit 7 and its clamp and sampler bits stay 0.
                    const bool mixedLOD = textureLOD && tileCount > 1 && !allEqual;
                    if (mixedLOD) {
                        flags |= 1u << 7;
                    } else {
                        const RDPTile& first = tiles[0];
                        // With a single tile, or LOD over tiles of one form, the first tile's
                        // settings fill both slots.
                        const RDPTile& second = (tileCount > 1 && !(textureLOD && allEqual)) ? tiles[1] : tiles[0];
                        flags |= (uint32_t(first.cms) & 3u) << 9;
                        flags |= (uint32_t(first.cmt) & 3u) << 11;
                        flags |= (uint32_t(second.cms) & 3u) << 13;
                        flags |= (uint32_t(second.cmt) & 3u) << 15;
                        flags |= (first.nativeSampler & 15u) << 19;
                        flags |= (second.nativeSampler & 15u) << 23;
                    }
                    for (uint32_t t = 0; t < tileCount; t++) {
                        // Call tiles share their index with the RDP tiles, so callTiles must be at
                        // least as long as rdpTiles, whose size bounded the count above.
                        const CallTile& callTile = data.callTiles[call.tileIndex + t];
                        if (callTile.tmemOverflow != 0) {
                            flags |= 1u << 8;
                        }
                        // Reading a framebuffer without a tile copy makes the pair wait for a
                        // sync. This includes tiles whose copy checkCallTiles found too small.
                        if (callTile.readsFramebuffer != 0 && callTile.usesTileCopy == 0) {
                            pair.syncNeeded = true;
                        }
                    }
                }
                const bool oneCycle = call.cycleType() == 0;
                flags |= usesTexture(call.colorCombiner, call.otherMode, 0, oneCycle) ? (1u << 17) : 0u;
                flags |= usesTexture(call.colorCombiner, call.otherMode, 1, oneCycle) ? (1u << 18) : 0u;
                // Everything but rectangles is upscaled. A rectangle is upscaled when the user
                // chose all, when the call asks for it, or, with ScaledOnly, when it does not map
                // texels one to one.
                const bool upscale = projection.type != Projection::Rectangle ||
                                     user.upscale2D == UserConfiguration::Upscale2D::All ||
                                     (call.extendedRDPFlags & 1u) != 0 ||
                                     (user.upscale2D == UserConfiguration::Upscale2D::ScaledOnly &&
                                      !isOneToOneTexRect(call));
                flags |= upscale ? (1u << 27) : 0u;
                flags |= (textureLOD && (scaleLOD || (call.extendedRDPFlags & 8u) != 0)) ? (1u << 28) : 0u;
                flags |= highColor ? (1u << 29) : 0u;
                flags |= (sampleCountIndex & 3u) << 30;
                description.flags = flags;

                // Fill-cycle calls request no shader but still get their parameter entries below,
                // which keeps the arrays aligned.
                if (call.cycleType() != FillCycle && ext.shaderCache != nullptr) {
                    ext.shaderCache->submit(description);
                }

                RDPParams params;
                params.primColor = call.primColor;
                params.primLOD = call.primLOD;
                params.primDepth = call.primDepth;
                params.envColor = call.envColor;
                params.fogColor = call.fogColor;
                params.blendColor = call.blendColor;
                params.keyCenter = call.keyCenter;
                params.keyScale = call.keyScale;
                std::copy(std::begin(call.convertK), std::end(call.convertK), params.convertK);
                data.rdpParams.push_back(params);
                data.renderParams.push_back(description);
            }
        }
    }
}

// Stores the sizes even when there is nothing to upload with. The uploads are only submitted here;
// on the path without rendering to RAM, recordDrawDataCopies records and runs the copies.
void State::uploadFrameDrawData(Workload& workload) {
    workload.storeDrawDataSizes();
    if (ext.worker == nullptr || ext.drawDataUploader == nullptr || ext.drawBufferUploader == nullptr) {
        return;
    }
    workload.uploadDrawData(ext.worker, ext.drawDataUploader);
    workload.requestBufferSizes(ext.worker->device);
    std::vector<BufferUploader::Upload> transforms(2);
    // The ranges and the arrays below are paired by position and must keep the same order.
    const DrawRange ranges[2] = {DrawRange::ViewProjTransforms, DrawRange::WorldTransforms};
    const std::vector<float4x4>* arrays[2] = {&workload.drawData.viewProjTransforms,
                                              &workload.drawData.worldTransforms};
    for (uint32_t i = 0; i < 2; i++) {
        const DrawDataRange& range = workload.drawRanges[uint32_t(ranges[i])];
        // The data pointer is the start of the whole array; begin and end select the part that
        // belongs to this frame.
        transforms[i].data = arrays[i]->data();
        transforms[i].begin = range.start;
        transforms[i].end = range.end;
        transforms[i].stride = sizeof(float4x4);
        transforms[i].bufferFlags = rhi::RenderBufferFlag::STORAGE;
        transforms[i].target = &workload.drawBuffers[uint32_t(ranges[i])];
    }
    ext.drawBufferUploader->submit(ext.worker, transforms);
}

// Records both uploaders' copies in one command list and returns only after the worker has
// finished it, so the draw buffers are filled by then. The barriers of both uploaders surround all
// the copies instead of each uploader's own.
void State::recordDrawDataCopies() {
    if (ext.worker == nullptr || ext.drawDataUploader == nullptr || ext.drawBufferUploader == nullptr) {
        return;
    }
    BufferUploader* uploaders[2] = {ext.drawDataUploader, ext.drawBufferUploader};
    rhi::RenderCommandList* list = ext.worker->commandList.get();
    list->begin();
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersBeforeCopies(ext.worker);
    }
    for (BufferUploader* uploader : uploaders) {
        uploader->recordCopies(ext.worker);
    }
    for (BufferUploader* uploader : uploaders) {
        uploader->recordBarriersAfterCopies(ext.worker);
    }
    list->end();
    // The list is executed only once both uploaders are idle.
    for (BufferUploader* uploader : uploaders) {
        uploader->waitForIdle();
    }
    ext.worker->execute();
    ext.worker->wait();
}

// Builds each call's material in layers: defaults, then adjustments from the render mode, then the
// matching presets in the order found, where a later preset overrides an earlier one. Lights that
// the presets name are added to the workload along the way.
void State::applyMaterials(Workload& workload) {
    DrawData& data = workload.drawData;
    const bool anyPreset = !drawCallLibrary.presets.empty();
    for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t c = 0; c < projection.drawCallCount; c++) {
                DrawCallEntry& entry = projection.drawCalls[c];
                DrawCall& call = entry.call;
                Material& material = call.material;
                material = Material();
                material.rspLightDiffuseMix = useDefaultRSPLightDiffuseMix ? defaultRSPLightDiffuseMix : 0.0f;
                const uint32_t omL = call.otherModeL();
                // Both bits must be set; one alone adds no bias.
                if ((omL & 0xC00u) == 0xC00u) {
                    material.depthOrderBias = 0.02f;
                    material.depthDecalBias = 0.02f;
                }
                // With neither bit set the call gets full self light and belongs to no light
                // group. A preset applied below can still change this.
                if ((omL & 0x30u) == 0) {
                    material.selfLight = float3(1.0f);
                    material.lightGroupMaskBits = 0;
                }
                if (anyPreset) {
                    const DrawCallKey key = DrawCallKey::fromDrawCall(call, data.callTiles);
                    const std::span<const uint32_t> found =
                        drawCallLibrary.findMaterialForDrawCall(key, materialLibrary);
                    materialScratch.assign(found.begin(), found.end());
                    for (uint32_t index : materialScratch) {
                        // An index past the end of the materials is skipped, and the remaining
                        // ones still apply.
                        if (index >= drawCallLibrary.materials.size()) {
                            continue;
                        }
                        const PresetMaterial& preset = drawCallLibrary.materials[index];
                        preset.description.applyTo(material);
                        // Replaces the default of true from buildShaderDescriptions; with several
                        // presets the last one decides. The material is already applied when a
                        // missing lights preset ends this turn of the loop.
                        entry.interpolationEnabled = preset.interpolationEnabled;
                        const auto lights = lightsLibrary.find(preset.lightPresetName);
                        if (lights == lightsLibrary.end()) {
                            continue;
                        }
                        // With a transform index past the array the translation keeps its initial
                        // value; otherwise it is the last row of the call's world matrix.
                        float3 translation;
                        if (call.maxTransformIndex < data.worldTransforms.size()) {
                            translation = data.worldTransforms[call.maxTransformIndex][3].xyz();
                        }
                        for (const auto& [lightName, light] : lights->second.lights) {
                            if (light.enabled) {
                                workload.pointLights.push_back(presetLight(light.light, preset, call, translation));
                            }
                        }
                    }
                }
                data.materials.push_back({material, call.materialWord});
            }
            // Added once per perspective projection, after its calls.
            if (projection.type == Projection::Perspective && estimateSceneLights) {
                projection.addLightRecord(estimateSceneLight(projection));
            }
        }
    }
}

// Makes a distant light from the directional light with the greatest weight in the projection, or
// from a fixed direction and warm colour when none has any weight.
LightRecord State::estimateSceneLight(const Projection& projection) const {
    const DirectionalLightSum* strongest = nullptr;
    for (const DirectionalLightSum& sum : projection.directionalLights) {
        // Zero weights are passed over, which also keeps the division below valid. Of equal
        // weights the first one stays.
        if (sum.weight > 0.0f && (strongest == nullptr || sum.weight > strongest->weight)) {
            strongest = &sum;
        }
    }
    const float3 defaultDirection(0.5f, 1.0f, 0.0f);
    float3 direction = defaultDirection;
    float3 color(0.8f, 0.7f, 0.6f);
    if (strongest != nullptr) {
        direction = strongest->direction.xyz();
        // The colour is stored as a weighted sum: a component of 2 at weight 4 gives 0.5.
        color = strongest->weightedColor.xyz() * (1.0f / strongest->weight);
    }
    // A light whose direction bytes are all 0 has no direction to normalise.
    float distance = length(direction);
    // Written as a negated comparison so that NaN is caught as well as 0. The default direction
    // has a length of about 1.12, so the division that follows is valid.
    if (!(distance > 0.0f) || !std::isfinite(distance)) {
        direction = defaultDirection;
        distance = length(direction);
    }
    LightRecord light;
    // Moves the light to lightEstimateDistance from the origin whatever the direction's length:
    // length 2 and distance 1000 scale it by 500. The direction itself is stored without
    // normalising.
    light.position = direction * (lightEstimateDistance / distance);
    light.direction = direction;
    light.diffuseColor = color * lightEstimateScale;
    light.attenuationRadius = 1e11f;
    light.size = lightEstimateDistance * 0.01f;
    light.values1[0] = 1.0f;
    light.values1[1] = 1.0f;
    light.specularColor = color * (lightEstimateScale * 0.5f);
    light.values2[0] = 0.0f;
    light.values2[1] = 1.0f;
    light.values2[2] = 0.0f;
    light.word = 1;
    return light;
}

// Shows a finished frame before the game's own screen update, if the presentation mode asks for it
// and output is not forced to come from RAM. At most one image is presented.
void State::presentEarly(const Workload& workload) {
    if (ext.presentQueue == nullptr || ext.presentQueue->forceRAMOutput ||
        ext.enhancementConfig->presentation.mode != EnhancementConfiguration::PresentationMode::PresentEarly ||
        workload.framebufferPairCount == 0) {
        return;
    }
    presentedAddresses.clear();
    // Runs from the last pair to the first, so the latest drawing to an address is met first; the
    // test before the decrement lets the unsigned index end at 0.
    for (uint32_t i = workload.framebufferPairCount; i-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        // The address is noted before the candidate test. If the latest pair on an address is no
        // candidate, older pairs on it are not tried either.
        if (!presentedAddresses.insert(pair.colorAddress).second || !pair.isPresentCandidate()) {
            continue;
        }
        // The pair must match one of the three VI history entries in address, width and texel
        // size; address alone is not enough.
        for (uint32_t e = 0; e < 3; e++) {
            const VIRegisterSnapshot& vi = viHistory.entry(e).vi;
            if (vi.fbAddress() == pair.colorAddress && vi.width == pair.colorWidth && vi.fbSiz() == pair.colorSiz) {
                // A copy, because vi refers into viHistory and must not change under updateScreen.
                const VIRegisterSnapshot shownVI = vi;
                updateScreen(shownVI, true);
                return;
            }
        }
    }
}

} // namespace RO64
