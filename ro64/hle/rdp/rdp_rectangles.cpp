// Rectangles and raw RDP triangles as draw-call geometry: snapped and placed in 10.2, with
// their texture coordinates, their projection in the current framebuffer pair, and the pair's
// and tiles' bounds that they widen.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rdp/screen_bounds.h"
#include "ro64/hle/rdp/tile_shift.h"
#include "ro64/hle/rdp/tmem_reach.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

constexpr uint32_t CopyCycle = 2;
constexpr uint32_t FillCycle = 3;
constexpr uint32_t DepthUpdateMode = 0x20;  // other mode L: Z update

// The corners of a rectangle's two triangles: top-left, top-right, bottom-left, then
// bottom-right, top-right, bottom-left. The frame pipeline places them on the call's rectangle.
constexpr float RectCorners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, -1}};

// The S10.5 coordinate reached after `pixels` pixels at an S5.10 step, from `start`.
int64_t texelsAfter(int64_t pixels, int16_t step, int16_t start) {
    return (pixels * 4 * step + (int64_t(start) << 7)) >> 7;
}

// A float texel coordinate as a whole texel, toward zero or up, inside 32 bits.
int32_t wholeTexel(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr float Limit = 2147483520.0f;  // the largest float below 2^31
    return int32_t(std::clamp(value, -Limit, Limit));
}

// How many texels of an axis copy mode reads from the tile's origin, which does not clamp: the
// mask's when the axis has one, else up to the highest texel sampled (`high`, before the shift).
uint16_t copyModeReach(uint16_t current, int32_t high, uint16_t ul, uint8_t shift, uint8_t mask) {
    if (mask != 0) {
        return uint16_t(std::min(1 << std::min<uint8_t>(mask, 15), 0xFFFF));
    }
    const int64_t reach = int64_t(std::ceil(double(high) * tileShiftScale(shift))) - int64_t(ul / 4);
    return uint16_t(std::clamp<int64_t>(reach, current, 0xFFFF));
}

// What a primitive drew inside the scissor widens the pair's drawn (and depth) bounds.
void mergeDrawnBounds(FramebufferPair& pair, const FixedRect& scissor, const FixedRect& area, bool depthUpdate) {
    const FixedRect clip = scissor.intersection(area);
    if (!clip.isNull()) {
        pair.drawnBounds.merge(clip);
        if (depthUpdate) {
            pair.depthWriteBounds.merge(clip);
        }
    }
}

} // namespace

void RDP::texRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                  int16_t dsdx, int16_t dtdy, bool flip) {
    texRectExtended(ulx, uly, lrx, lry, tile, s, t, dsdx, dtdy, flip, rectAlignment);
}

void RDP::texRectExtended(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint8_t tile, int16_t s, int16_t t,
                          int16_t dsdx, int16_t dtdy, bool flip, const ExtendedAlignment& alignment) {
    DrawCall& call = state->drawCall;
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != 1) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = 1;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (cycleType() == CopyCycle) {
        // Copy mode steps four texels per pixel at a step of 1.0 and includes the last pixel.
        dsdx = int16_t(dsdx >> 2);
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, s, t, dsdx, dtdy, flip, alignment);
}

void RDP::fillRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    fillRectExtended(ulx, uly, lrx, lry, rectAlignment);
}

void RDP::fillRectExtended(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const ExtendedAlignment& alignment) {
    if (lrx < ulx || lry < uly) {
        return;
    }
    if (cycleType() == CopyCycle || cycleType() == FillCycle) {
        lrx |= 3;
        lry |= 3;
    }
    drawRect(ulx, uly, lrx, lry, 0, 0, 0, 0, false, alignment);
}

void RDP::drawRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, int16_t s, int16_t t, int16_t dsdx,
                   int16_t dtdy, bool flip, const ExtendedAlignment& alignment) {
    // 64-bit arithmetic until the rectangle is formed: offsets and origins come from commands.
    int64_t x0 = ulx;
    int64_t y0 = uly;
    int64_t x1 = lrx;
    int64_t y1 = lry;
    if (cycleType() == CopyCycle || cycleType() == FillCycle) {
        x0 &= ~int64_t(3);
        y0 &= ~int64_t(3);
    }
    x0 += alignment.offsetUlx;
    y0 += alignment.offsetUly;
    x1 += alignment.offsetLrx;
    y1 += alignment.offsetLry;

    const FixedRect& scissorRect = scissor.top();
    if (state->ext.enhancementConfig->rect.fixRectLR && !scissorRect.isNull()) {
        // A lower-right corner within a pixel of the scissor's edge is meant to reach it.
        if (std::llabs(x1 - scissorRect.lrx) <= 4 && x0 < scissorRect.lrx) {
            x1 = scissorRect.lrx;
        }
        if (std::llabs(y1 - scissorRect.lry) <= 4 && y0 < scissorRect.lry) {
            y1 = scissorRect.lry;
        }
    }
    x1 = alignedX(x1, alignment.rightOrigin);
    x0 = alignedX(x0, alignment.leftOrigin);

    auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const FixedRect rect(fit(x0), fit(y0), fit(x1), fit(y1));
    if (rect.isEmpty()) {
        return;
    }

    checkFramebufferPair();
    state->flushDrawCall();
    Workload& workload = state->writeWorkload();
    FramebufferPair& pair = workload.currentFramebufferPair();
    if (!pair.isLastProjection(0, Projection::Rectangle)) {
        pair.addProjection(0, Projection::Rectangle);
    }
    if (!scissorRect.isNull()) {
        pair.scissorBounds.merge(scissorRect);
        mergeDrawnBounds(pair, scissorRect, rect, (otherModeL & DepthUpdateMode) != 0);
    }

    const bool changed = state->flushIfDrawStatusChanged();
    DrawCall& call = state->drawCall;
    call.minTransformIndex = 0;
    call.maxTransformIndex = 0;
    call.rect = rect;
    call.texRectDsDx = dsdx;
    call.texRectDtDy = dtdy;
    // A rectangle whose top lies inside a pixel starts its first row on by the step's S10.5 value.
    const int32_t tOffset = (rect.uly & 3) != 0 ? (dtdy >> 5) : 0;
    call.texRectS = s;
    call.texRectT = t + tOffset;
    call.texRectFlip = flip ? 1 : 0;
    call.rectLeftOrigin = alignment.leftOrigin;
    call.rectRightOrigin = alignment.rightOrigin;
    call.rectScaleMode = rectScaleMode;
    call.scissorScaleMode = scissorScaleMode;
    if (changed) {
        state->updateDrawStatus();
    }

    // Texture coordinates of the corners in texels. The pixels sample the RDP's stepping from
    // the call's start and steps; these serve the texel rate and the tiles' bounds.
    const int64_t width = rect.width(true, true);
    const int64_t height = rect.height(true, true);
    const float texelOffset = float(tOffset) / 32.0f;
    const float s0 = float(s) / 32.0f;
    const float t0 = float(call.texRectT) / 32.0f;
    const float s1 = float(texelsAfter(flip ? height : width, dsdx, s)) / 32.0f;
    const float t1 = float(texelsAfter(flip ? width : height, dtdy, t)) / 32.0f + texelOffset;
    const float p[2] = {flip ? s0 : s1, flip ? t1 : t0};
    const float q[2] = {flip ? s1 : s0, flip ? t0 : t1};
    const float texcoords[12] = {s0, t0, p[0], p[1], q[0], q[1], s1, t1, p[0], p[1], q[0], q[1]};

    DrawData& data = workload.drawData;
    for (const auto& corner : RectCorners) {
        data.rawPositions.insert(data.rawPositions.end(), {corner[0], corner[1], 0.0f, 1.0f});
    }
    data.rawColors.resize(data.rawColors.size() + 6 * 4, 0.0f);
    data.rawTexcoords.insert(data.rawTexcoords.end(), std::begin(texcoords), std::end(texcoords));
    call.triangleCount += 2;

    // The tiles' bounds grow by the texels of the part inside the scissor.
    if (scissorRect.isNull() || scissorRect.fullyContains(rect)) {
        extendTileBounds(s0, t0);
        extendTileBounds(s1, t1);
        return;
    }
    const FixedRect clip = scissorRect.intersection(rect);
    if (clip.isNull()) {
        return;
    }
    const int64_t dx0 = clip.left(true) - rect.left(true);
    const int64_t dy0 = clip.top(true) - rect.top(true);
    const int64_t dx1 = clip.right(true) - rect.left(true);
    const int64_t dy1 = clip.bottom(true) - rect.top(true);
    extendTileBounds(float(texelsAfter(flip ? dy0 : dx0, dsdx, s)) / 32.0f,
                     float(texelsAfter(flip ? dx0 : dy0, dtdy, t)) / 32.0f + texelOffset);
    extendTileBounds(float(texelsAfter(flip ? dy1 : dx1, dsdx, s)) / 32.0f,
                     float(texelsAfter(flip ? dx1 : dy1, dtdy, t)) / 32.0f + texelOffset);
}

void RDP::drawTris(uint32_t count, const float* positions, const float* texcoords, const float* colors, uint8_t tile,
                   uint8_t levels) {
    DrawCall& call = state->drawCall;
    const uint8_t levelCount = uint8_t(levels + 1);
    if (call.textureOn != 1 || call.textureTile != tile || call.textureLevels != levelCount) {
        call.textureOn = 1;
        call.textureTile = tile;
        call.textureLevels = levelCount;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    checkFramebufferPair();
    Workload& workload = state->writeWorkload();
    if (!workload.currentFramebufferPair().isLastProjection(0, Projection::Triangle)) {
        state->flushDrawCall();
        workload.currentFramebufferPair().addProjection(0, Projection::Triangle);
    }
    const bool changed = state->flushIfDrawStatusChanged();
    call.minTransformIndex = 0;
    call.maxTransformIndex = 0;
    if (changed) {
        state->updateDrawStatus();
    }

    const size_t vertexCount = size_t(count) * 3;
    DrawData& data = workload.drawData;
    data.rawPositions.insert(data.rawPositions.end(), positions, positions + vertexCount * 4);
    data.rawTexcoords.insert(data.rawTexcoords.end(), texcoords, texcoords + vertexCount * 2);
    data.rawColors.insert(data.rawColors.end(), colors, colors + vertexCount * 4);
    call.triangleCount += count;

    const FixedRect& scissorRect = scissor.top();
    if (scissorRect.isNull()) {
        return;
    }
    FixedRect bounds;
    for (size_t v = 0; v < vertexCount; v++) {
        extendScreenBounds(bounds, positions[v * 4], positions[v * 4 + 1]);
    }
    FramebufferPair& pair = workload.currentFramebufferPair();
    pair.scissorBounds.merge(scissorRect);
    if (!bounds.isNull()) {
        mergeDrawnBounds(pair, scissorRect, bounds, (otherModeL & DepthUpdateMode) != 0);
    }
}

void RDP::extendTileBounds(float s, float t) {
    const DrawCall& call = state->drawCall;
    std::vector<CallTile>& callTiles = state->writeWorkload().drawData.callTiles;
    // The call's tiles are in this workload unless a full sync came between.
    if (call.tileCount == 0 || size_t(call.tileIndex) + call.tileCount > callTiles.size()) {
        return;
    }
    const int32_t sLow = wholeTexel(std::trunc(s));
    const int32_t tLow = wholeTexel(std::trunc(t));
    const int32_t sHigh = wholeTexel(std::ceil(s));
    const int32_t tHigh = wholeTexel(std::ceil(t));
    const bool copyMode = cycleType() == CopyCycle;
    for (uint32_t i = 0; i < call.tileCount; i++) {
        CallTile& callTile = callTiles[call.tileIndex + i];
        callTile.sampledBounds.merge({sLow, tLow, sHigh, tHigh});
        if (copyMode && callTile.valid != 0 && callTile.usesTileCopy == 0) {
            // The tile's image holds the TMEM past its edge that copy mode reads.
            const LoadTile& tile = callTile.loadTile;
            callTile.sampleWidth = copyModeReach(callTile.sampleWidth, sHigh, tile.uls, tile.shifts, tile.masks);
            callTile.sampleHeight = copyModeReach(callTile.sampleHeight, tHigh, tile.ult, tile.shiftt, tile.maskt);
            callTile.tmemOverflow =
                tileExceedsTMEM(tile, callTile.sampleWidth, callTile.sampleHeight, callTile.tlutMode != 0);
        }
    }
}

} // namespace RO64
