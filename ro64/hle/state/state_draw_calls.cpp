// Draw status and draw-call recording: the open draw call takes the state that changed since
// its last primitive, derives the tiles it samples, and is closed into the current pair.
#include <algorithm>

#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/combiner_inputs.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rdp/tile_shift.h"
#include "ro64/hle/rdp/tmem_reach.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

constexpr uint32_t PointLightingMode = 0x00400000;

// Texels an axis samples: the tile's span when it clamps or has no mask, then at most the mask.
uint16_t sampleSize(uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
    int32_t span = 0xFFFF;
    if (mask == 0 || (cm & 2) != 0) {
        span = std::max(1, (int32_t(lr) - int32_t(ul) + 4) / 4);
    }
    const int32_t maskSize = mask != 0 ? (1 << mask) : 0xFFFF;
    return uint16_t(std::min({maskSize, span, 0xFFFF}));
}

// A clamped axis with a mask repeats fully only when it spans exactly the mask's texels.
bool axisRepeatsFully(uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
    if (mask == 0 || (cm & 2) == 0) {
        return true;
    }
    return int64_t((uint32_t(lr) + 4) >> 2) - int64_t(uint32_t(ul) >> 2) == (int64_t(1) << mask);
}

// 0 wrap, 1 mirror, 2 clamp.
uint32_t samplerClass(uint32_t cm) { return cm == 0 ? 0 : (cm == 1 ? 1 : 2); }

// A byte of an N64 light record, by its big-endian offset.
uint8_t lightByte(const RSPLightData& light, uint32_t offset) {
    return reinterpret_cast<const uint8_t*>(light.words)[offset ^ 3];
}

} // namespace

bool State::flushIfDrawStatusChanged() {
    if (!drawStatus.isAnyChanged()) {
        return false;
    }
    flushDrawCall();
    return true;
}

void State::updateDrawStatus() {
    bool textureInputsChanged = false;
    if (drawStatus.isChanged(DrawAttribute::Combine)) {
        drawCall.colorCombiner = rdp->combine.top();
        textureInputsChanged = true;
    }
    if (drawStatus.isChanged(DrawAttribute::OtherMode)) {
        drawCall.otherMode = uint64_t(rdp->otherModeL) | (uint64_t(rdp->otherModeH) << 32);
        textureInputsChanged = true;
    }
    if (drawStatus.isChanged(DrawAttribute::GeometryMode)) {
        drawCall.geometryMode = rsp->geometryModeStack[size_t(rsp->geometryModeStackSize - 1)];
    }
    if (drawStatus.isChanged(DrawAttribute::PrimColor)) {
        drawCall.primColor = rdp->primColor.top();
        drawCall.primLOD = rdp->primLOD[size_t(rdp->primColor.depth - 1)].xy();
    }
    if (drawStatus.isChanged(DrawAttribute::PrimDepth)) {
        drawCall.primDepth = rdp->primDepth.top().xy();
    }
    if (drawStatus.isChanged(DrawAttribute::EnvColor)) {
        drawCall.envColor = rdp->envColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::FogColor)) {
        drawCall.fogColor = rdp->fogColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::FillColor)) {
        drawCall.fillColor = rdp->fillColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::BlendColor)) {
        drawCall.blendColor = rdp->blendColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::Convert)) {
        std::copy(std::begin(rdp->convert), std::end(rdp->convert), drawCall.convertK);
    }
    if (drawStatus.isChanged(DrawAttribute::Key)) {
        drawCall.keyCenter = rdp->keyCenter.xyz();
        drawCall.keyScale = rdp->keyScale.xyz();
    }
    if (drawStatus.isChanged(DrawAttribute::Scissor)) {
        const size_t top = size_t(rdp->scissor.depth - 1);
        drawCall.scissorRect = rdp->scissor.top();
        drawCall.scissorMode = rdp->scissorMode[top];
        drawCall.scissorLeftOrigin = rdp->scissorLeftOrigin[top];
        drawCall.scissorRightOrigin = rdp->scissorRightOrigin[top];
    }
    if (drawStatus.isChanged(DrawAttribute::Texture) || textureInputsChanged) {
        deriveTiles();
    }
    if (drawStatus.isChanged(DrawAttribute::Lights)) {
        lightingActive = rsp->lightCount > 0;
    }
    if (drawStatus.isChanged(DrawAttribute::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (drawStatus.isChanged(DrawAttribute::Extended)) {
        drawCall.vertexTestMode = rsp->vertexTestMode;
        drawCall.vertexTestIndex = rsp->vertexTestIndex;
    }
    if (drawStatus.isChanged(DrawAttribute::ExtendedRDP)) {
        drawCall.extendedRDPFlags = rdp->extendedFlags;
    }
    drawStatus.clear();
}

void State::deriveTiles() {
    const bool copyWithGPU = ext.emulatorConfig->framebuffer.copyWithGPU;
    Workload& workload = writeWorkload();
    DrawData& data = workload.drawData;
    const uint32_t otherModeH = drawCall.otherModeH();

    uint32_t count = 0;
    if ((otherModeH & 0x10000u) != 0) {
        count = drawCall.textureLevels;  // texture LOD: one tile per level
    } else if (usesTexture(drawCall.colorCombiner, drawCall.otherMode, 1, false)) {
        count = 2;
    } else if (usesTexture(drawCall.colorCombiner, drawCall.otherMode, 0, false)) {
        count = 1;
    }
    drawCall.tileCount = count;
    drawCall.tileIndex = uint32_t(data.rdpTiles.size());
    data.rdpTiles.resize(drawCall.tileIndex + count);
    data.callTiles.resize(drawCall.tileIndex + count);

    const uint32_t tlutMode = otherModeH & 0xC000u;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t t = (drawCall.textureTile + i) & 7u;
        const LoadTile& tile = rdp->tiles[t];
        CallTile& callTile = data.callTiles[drawCall.tileIndex + i];
        RDPTile& rdpTile = data.rdpTiles[drawCall.tileIndex + i];
        callTile = CallTile();
        rdpTile = RDPTile();
        if (tile.line == 0) {
            continue;  // invalid: it keeps its slot, and every later stage skips it
        }
        callTile.valid = 1;
        callTile.loadTile = tile;
        callTile.tlutMode = tlutMode;
        const bool rgba32 = tile.siz == 3 && tile.fmt == 0;
        callTile.lineWidth = uint16_t(tile.line << (4 - tile.siz + (rgba32 ? 1 : 0)));
        callTile.sampleWidth = sampleSize(tile.uls, tile.lrs, tile.masks, tile.cms);
        callTile.sampleHeight = sampleSize(tile.ult, tile.lrt, tile.maskt, tile.cmt);
        callTile.tmemOverflow = tileExceedsTMEM(tile, callTile.sampleWidth, callTile.sampleHeight, tlutMode != 0);

        rdpTile.fmt = tile.fmt;
        rdpTile.siz = tile.siz;
        rdpTile.stride = tile.line << 3;
        rdpTile.address = tile.tmem << 3;
        rdpTile.palette = tile.palette;
        rdpTile.masks = tile.masks != 0 ? (1 << tile.masks) : 0;
        rdpTile.maskt = tile.maskt != 0 ? (1 << tile.maskt) : 0;
        rdpTile.shifts = tileShiftScale(tile.shifts);
        rdpTile.shiftt = tileShiftScale(tile.shiftt);
        rdpTile.uls = float(tile.uls);
        rdpTile.ult = float(tile.ult);
        rdpTile.cms = tile.cms | (tile.masks == 0 ? 2 : 0);
        rdpTile.cmt = tile.cmt | (tile.maskt == 0 ? 2 : 0);
        if (drawCall.textureOn != 0) {
            rdpTile.lrs = float(tile.lrs);
            rdpTile.lrt = float(tile.lrt);
        } else {
            rdpTile.lrs = rdpTile.uls;
            rdpTile.lrt = rdpTile.ult;
            rdpTile.cms |= 2;
            rdpTile.cmt |= 2;
        }
        const bool fullRepeat = axisRepeatsFully(tile.uls, tile.lrs, tile.masks, tile.cms) &&
                                axisRepeatsFully(tile.ult, tile.lrt, tile.maskt, tile.cmt);

        // Ask whether the TMEM words the tile reaches hold a copy of a framebuffer.
        const uint32_t wordLimit = rgba32 ? 256 : 512;
        uint32_t start = (rgba32 || tlutMode != 0) ? (tile.tmem & 0xFFu) : tile.tmem;
        uint64_t end = start + uint64_t(std::max<int64_t>(0, tmemBytesReached(tile, callTile.sampleWidth,
                                                                              callTile.sampleHeight))) / 8;
        if (end > wordLimit) {
            start = 0;
            end = wordLimit;
        }
        const TileCopyMatch match = framebufferManager.findTileCopy(start, uint32_t(end), callTile.lineWidth,
                                                                    tile.siz, tile.fmt, tlutMode != 0, tile.palette);
        if (copyWithGPU && match.width != 0) {
            callTile.textureHash = match.tileCopyId;
            callTile.usesTileCopy = 1;
            callTile.tileCopyWidth = uint16_t(match.width);
            callTile.tileCopyHeight = uint16_t(match.height);
            callTile.tileCopyReinterpret = match.reinterpret || tlutMode != 0;
            callTile.tileCopySiz = match.siz;
            callTile.tileCopyFmt = match.fmt;
            rdpTile.nativeSampler = 0;
        } else {
            callTile.textureHash = rdp->tileReplacementHash[t];
            callTile.readsFramebuffer = match.fromOverlap;
            if (match.fromOverlap && workload.framebufferPairCount > 0) {
                workload.currentFramebufferPair().syncNeeded = true;
            }
            const uint32_t cms = uint32_t(rdpTile.cms);
            const uint32_t cmt = uint32_t(rdpTile.cmt);
            if (fullRepeat && cms < 4 && cmt < 4) {
                rdpTile.nativeSampler = 3 * samplerClass(cms) + samplerClass(cmt) + 1;
            }
        }
    }

    // The loads recorded since the last update belong to this call.
    const uint32_t loads = uint32_t(data.loadOperations.size());
    drawCall.loadCount += loads - workload.countedLoadOperations;
    drawCall.loadIndex = loads - drawCall.loadCount;
    workload.countedLoadOperations = loads;
}

void State::flushDrawCall() {
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload& workload = writeWorkload();
    if (workload.framebufferPairCount == 0 || workload.currentFramebufferPair().projectionCount == 0) {
        // The primitive paths open a pair and a projection before they record anything.
        addMessage(WorkloadMessage::DisplayList, "A draw call without a framebuffer pair or projection was dropped.");
    } else {
        FramebufferPair& pair = workload.currentFramebufferPair();
        drawCall.cullBothMask = rsp->constants.cullBoth;
        drawCall.shadingSmoothMask = rsp->constants.shadingSmooth;
        drawCall.noN = rsp->NoN;
        drawCall.drawStatus = drawStatus.mask();
        drawCall.callIndex = workload.drawCallCount++;
        DrawCallEntry entry;
        entry.call = drawCall;
        pair.addDrawCall(entry);
        Projection& projection = pair.lastProjection();

        if (drawCallGroup.owner != nullptr) {
            if (drawCallGroup.count == 0) {
                drawCallGroup.pair = workload.framebufferPairCount - 1;
                drawCallGroup.projection = pair.projectionCount - 1;
                drawCallGroup.call = projection.drawCallCount - 1;
            }
            drawCallGroup.count++;
        }
        if (lightingActive) {
            accumulateLights(projection);
        }
        if (drawCall.vertexTestMode == 1) {
            vertexTestActive = true;
        } else if (drawCall.vertexTestMode == 2) {
            vertexTestActive = false;
        } else if (vertexTestActive) {
            workload.outputIndexCount += 3 * drawCall.triangleCount;
        }
    }
    drawCall.triangleCount = 0;
    drawCall.minTransformIndex = DrawCall::NoTransform;
    drawCall.maxTransformIndex = 0;
    drawCall.texRectDsDx = 0;
    drawCall.texRectDtDy = 0;
    drawCall.loadIndex = 0;
    drawCall.loadCount = 0;
}

void State::accumulateLights(Projection& projection) {
    const GBI* gbi = ext.interpreter != nullptr ? ext.interpreter->currentGBI : nullptr;
    const bool pointLighting =
        gbi != nullptr && gbi->flags.pointLighting && (drawCall.geometryMode & PointLightingMode) != 0;
    const uint32_t lightCount = std::min<uint32_t>(rsp->numLights, RSP::LightCount - 1);
    for (uint32_t i = 0; i < lightCount; i++) {
        const RSPLightData& light = rsp->lights[i];
        if (pointLighting && lightByte(light, 3) != 0) {
            continue;  // a point light, not a direction
        }
        const float3 color(lightByte(light, 0) / 255.0f, lightByte(light, 1) / 255.0f, lightByte(light, 2) / 255.0f);
        const float weight = color.x * color.x + color.y * color.y + color.z * color.z;
        const float4 direction(float(int8_t(lightByte(light, 8))) / 127.0f, float(int8_t(lightByte(light, 9))) / 127.0f,
                               float(int8_t(lightByte(light, 10))) / 127.0f, 0.0f);
        const float4 weighted(color * weight, 0.0f);
        auto same = std::find_if(projection.directionalLights.begin(), projection.directionalLights.end(),
                                 [&](const DirectionalLightSum& sum) { return sum.direction == direction; });
        if (same != projection.directionalLights.end()) {
            same->weightedColor = same->weightedColor + weighted;
            same->weight += weight;
        } else {
            projection.directionalLights.push_back({direction, weighted, weight});
        }
    }
    const RSPLightData& ambient = rsp->lights[lightCount];
    projection.ambientSum = projection.ambientSum +
                            float4(lightByte(ambient, 0) / 255.0f, lightByte(ambient, 1) / 255.0f,
                                   lightByte(ambient, 2) / 255.0f, 0.0f);
    projection.ambientCount++;
}

void State::setDrawCallGroup(const void* owner) {
    if (owner == drawCallGroup.owner) {
        return;
    }
    flushDrawCall();
    drawCallGroup.count = 0;
    drawCallGroup.owner = owner;
}

void State::endDrawCallGroup() {
    if (drawCallGroup.owner == nullptr) {
        return;
    }
    flushDrawCall();
    if (drawCallGroup.count > 0) {
        writeWorkload().drawCallGroups.push_back({drawCallGroup.pair, drawCallGroup.projection, drawCallGroup.call,
                                                  drawCallGroup.count, drawCallGroup.owner});
    }
    drawCallGroup.owner = nullptr;
}

} // namespace RO64
