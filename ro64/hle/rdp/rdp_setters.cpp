// The RDP's setters and register stacks: images, tiles, combine and other modes, colours,
// convert and key values, the scissor with its alignment, and the extended values.
#include <algorithm>

#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

// Tags an address as absolute. It has an effect only under extended RDRAM; otherwise imageAddress
// masks it off with the rest of the top byte.
constexpr uint32_t AbsoluteBit = 0x80000000u;

// Red is in the top byte and alpha in the lowest, so 0xFF000080 gives (1, 0, 0, 128/255).
float4 colorFromRGBA8(uint32_t color) {
    return float4(float(color >> 24), float((color >> 16) & 0xFF), float((color >> 8) & 0xFF), float(color & 0xFF)) /
           255.0f;
}

// The new top starts as a copy of the old one. The copy has to come before depth grows, because
// the top entry is found from depth. A full stack is left as it was and gives false.
template <typename T> bool pushStack(RDPStack<T>& stack) {
    if (stack.depth >= RDPStack<T>::Capacity) {
        return false;
    }
    stack.entries[size_t(stack.depth)] = stack.top();
    stack.depth++;
    return true;
}

// The last entry is not removed, so a pop cannot take depth below 1, and depth - 1 stays usable as
// an index into the arrays kept beside a stack. The dropped entry is not cleared; the next push
// overwrites it.
template <typename T> bool popStack(RDPStack<T>& stack) {
    if (stack.depth <= 1) {
        return false;
    }
    stack.depth--;
    return true;
}

// A coordinate placed relative to origin / 1024 of the colour width, with an offset, clamped
// to the alignment's bounds.
int32_t placeCoordinate(int64_t value, int64_t offset, int64_t originTerm, int32_t low, int32_t high) {
    // The sum is formed in 64 bits so that large offsets cannot overflow before the clamp.
    // std::clamp is undefined when its low bound exceeds its high one, hence the std::max: with
    // low 100 and high 50, every value becomes 100.
    return int32_t(std::clamp<int64_t>(value + offset + originTerm, low, std::max(low, high)));
}

} // namespace

uint32_t RDP::imageAddress(uint32_t address) const {
    // Under extended RDRAM a tagged address keeps its other 31 bits, so 0x81000000 becomes
    // 0x01000000. Without it only the low 24 bits count, and the same address becomes 0.
    if (state->extendedRDRAM && (address & AbsoluteBit) != 0) {
        return address & ~AbsoluteBit;
    }
    return address & 0xFFFFFFu;
}

int64_t RDP::alignedX(int64_t x, uint16_t origin) const {
    if (origin >= ExtendedAlignment::OriginNone) {
        return x;
    }
    // The factor 4 turns pixels into quarter pixels: a width of 320 with origin 512 adds 320 * 512
    // * 4 / 1024 = 640, which is pixel 160. The width is the one set at the time of the call, and
    // setColorImage does not move a scissor placed earlier.
    return x + int64_t(colorImage.width) * origin * 4 / 1024;
}

void RDP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    const ColorImage image{imageAddress(address), fmt, siz, width};
    // The translated address is compared, so sending the same image again does not raise the
    // change flag, even when the raw addresses differ only in masked bits.
    if (image.address != colorImage.address || image.fmt != colorImage.fmt || image.siz != colorImage.siz ||
        image.width != colorImage.width) {
        colorImage = image;
        colorImageChanged = true;
    }
}

void RDP::setDepthImage(uint32_t address) {
    const uint32_t physical = imageAddress(address);
    if (physical != depthImage) {
        depthImage = physical;
        depthImageChanged = true;
    }
}

// Nothing is compared here, so loading the same image again still marks the texture attribute.
void RDP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    textureImage = {imageAddress(address), fmt, siz, width};
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setTile(uint8_t tile, uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemAddress, uint8_t palette,
                  uint8_t cmt, uint8_t cms, uint8_t maskt, uint8_t masks, uint8_t shiftt, uint8_t shifts) {
    // Only the low three bits choose the descriptor, so tile 9 writes tile 1. The corner
    // coordinates in the descriptor are left alone; storeCoordinates replaces those.
    LoadTile& descriptor = tiles[tile & 7u];
    descriptor.fmt = fmt;
    descriptor.siz = siz;
    descriptor.line = line;
    descriptor.tmem = tmemAddress;
    descriptor.palette = palette;
    descriptor.cmt = cmt;
    descriptor.cms = cms;
    descriptor.maskt = maskt;
    descriptor.masks = masks;
    descriptor.shiftt = shiftt;
    descriptor.shifts = shifts;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// Changes the corners without marking the texture attribute. A caller that needs the change
// noticed marks it itself, as setTileSize does.
void RDP::storeCoordinates(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tiles[tile & 7u] = withCoordinates(tiles[tile & 7u], uls, ult, lrs, lrt);
}

// The tile is taken by value, so the caller's descriptor changes only if the result is assigned
// back to it.
LoadTile RDP::withCoordinates(LoadTile tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    tile.uls = uls;
    tile.ult = ult;
    tile.lrs = lrs;
    tile.lrt = lrt;
    return tile;
}

void RDP::setTileSize(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    storeCoordinates(tile, uls, ult, lrs, lrt);
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::setCombine(uint64_t value) {
    // The comparison is with the top entry, so repeating the current combine value marks nothing.
    if (combine.top() != value) {
        combine.top() = value;
        state->updateDrawStatusAttribute(DrawAttribute::Combine);
    }
}

void RDP::setOtherMode(uint32_t high, uint32_t low) {
    if (high != otherModeH || low != otherModeL) {
        otherModeH = high;
        otherModeL = low;
        state->updateDrawStatusAttribute(DrawAttribute::OtherMode);
    }
}

void RDP::setEnvColor(uint32_t color) {
    // Only the top entry is overwritten, so a colour saved by an earlier push returns with the
    // matching pop. The blend and fog colours work the same way.
    envColor.top() = colorFromRGBA8(color);
    state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
}

void RDP::setBlendColor(uint32_t color) {
    blendColor.top() = colorFromRGBA8(color);
    state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
}

void RDP::setFogColor(uint32_t color) {
    fogColor.top() = colorFromRGBA8(color);
    state->updateDrawStatusAttribute(DrawAttribute::FogColor);
}

// primLOD lies outside the colour stack and is indexed by the colour's own top, so the two stay
// paired. The second factor is 1/32: a fraction of 128 gives 0.5 and a minimum level of 8 gives
// 0.25.
void RDP::setPrimColor(uint8_t lodFraction, uint8_t minLevel, uint32_t color) {
    // The LOD fraction is in 1/256 steps, not 1/255.
    primLOD[size_t(primColor.depth - 1)] = float4(float(lodFraction) * 0.00390625f, float(minLevel) * 0.03125f, 0, 0);
    primColor.top() = colorFromRGBA8(color);
    state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
}

void RDP::setPrimDepth(uint16_t z, uint16_t deltaZ) {
    // Bit 15 of z is dropped, so 0x7FFF and 0xFFFF both give 1.0, while deltaZ uses all 16 bits.
    primDepth.top() = float4(float(z & 0x7FFF) / 32767.0f, float(deltaZ) / 65535.0f, 0, 0);
    state->updateDrawStatusAttribute(DrawAttribute::PrimDepth);
}

void RDP::setFillColor(uint32_t color) {
    // Kept as the raw word and not as a float4, since the RDP reads a fill colour according to the
    // pixel size of the colour image.
    fillColor.top() = color;
    state->updateDrawStatusAttribute(DrawAttribute::FillColor);
}

void RDP::setConvert(int32_t k0, int32_t k1, int32_t k2, int32_t k3, int32_t k4, int32_t k5) {
    // The six values are stored as given, so any sign extension must be done before the call.
    const int32_t values[6] = {k0, k1, k2, k3, k4, k5};
    std::copy(std::begin(values), std::end(values), convert);
    state->updateDrawStatusAttribute(DrawAttribute::Convert);
}

// Sets only the red part; setKeyGB sets the other two, so a complete key needs both calls. The
// unnamed arguments of both are ignored.
void RDP::setKeyR(uint8_t centerR, uint8_t scaleR, uint16_t) {
    keyCenter.x = float(centerR) / 255.0f;
    keyScale.x = float(scaleR) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setKeyGB(uint8_t centerG, uint8_t scaleG, uint16_t, uint8_t centerB, uint8_t scaleB, uint16_t) {
    keyCenter.y = float(centerG) / 255.0f;
    keyScale.y = float(scaleG) / 255.0f;
    keyCenter.z = float(centerB) / 255.0f;
    keyScale.z = float(scaleB) / 255.0f;
    state->updateDrawStatusAttribute(DrawAttribute::Key);
}

void RDP::setScissor(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    setScissorExtended(mode, ulx, uly, lrx, lry, scissorAlignment);
}

void RDP::setScissorExtended(uint8_t mode, int32_t ulx, int32_t uly, int32_t lrx, int32_t lry,
                             const ExtendedAlignment& alignment) {
    // With x = 0, alignedX returns the origin's term alone, which is 0 for OriginNone. The
    // vertical edges have no origin and pass 0.
    const int64_t leftTerm = alignedX(0, alignment.leftOrigin);
    const int64_t rightTerm = alignedX(0, alignment.rightOrigin);
    const size_t top = size_t(scissor.depth - 1);
    const ExtendedAlignment& a = alignment;
    // With ulx 40, offset 8 and a left term of 640, the left edge is 688 before clamping. Both
    // horizontal edges are held to the same pair of bounds, as are both vertical ones.
    scissor.top() = FixedRect(placeCoordinate(ulx, a.offsetUlx, leftTerm, a.boundLeft, a.boundRight),
                              placeCoordinate(uly, a.offsetUly, 0, a.boundTop, a.boundBottom),
                              placeCoordinate(lrx, a.offsetLrx, rightTerm, a.boundLeft, a.boundRight),
                              placeCoordinate(lry, a.offsetLry, 0, a.boundTop, a.boundBottom));
    // The mode and origins sit in arrays beside the rectangle stack and must be written at the
    // same index as its top.
    scissorMode[top] = mode;
    scissorLeftOrigin[top] = alignment.leftOrigin;
    scissorRightOrigin[top] = alignment.rightOrigin;
    state->updateDrawStatusAttribute(DrawAttribute::Scissor);
}

void RDP::setExtendedFlagBit0(uint32_t value) {
    // Only the lowest bit of value counts, so 2 clears the flag; the other flags are kept.
    extendedFlags = (extendedFlags & ~1u) | (value & 1u);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setExtendedFlagBits1To2(uint32_t value) {
    // The value is cut to two bits before the shift so that it cannot spill into bit 3: flags of 9
    // with value 3 become 15.
    extendedFlags = (extendedFlags & ~6u) | ((value & 3u) << 1);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setExtendedFlagBit3(uint32_t value) {
    extendedFlags = (extendedFlags & ~8u) | ((value & 1u) << 3);
    state->updateDrawStatusAttribute(DrawAttribute::ExtendedRDP);
}

void RDP::setTileReplacementHash(uint8_t tile, uint64_t hash) {
    // setTile does not touch the hash, so it stays with the tile number until it is set again or
    // cleared.
    tileReplacementHash[tile & 7u] = hash;
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

void RDP::clearTileReplacementHash(uint8_t tile) { setTileReplacementHash(tile, 0); }

// Stores a pointer, not a copy, so the GBI must outlive its use here, and the interpreter must be
// in place before the call.
void RDP::setCommandGBI() { commandGBI = &state->ext.interpreter->gbiManager.getRDPCommandGBI(); }

void RDP::pushScissor() {
    // Read before the push, which moves depth: afterwards top is the saved entry and top + 1 the
    // new one. The side arrays are copied only when the push succeeds, as a full stack has no
    // entry at top + 1.
    const size_t top = size_t(scissor.depth - 1);
    if (pushStack(scissor)) {
        scissorMode[top + 1] = scissorMode[top];
        scissorLeftOrigin[top + 1] = scissorLeftOrigin[top];
        scissorRightOrigin[top + 1] = scissorRightOrigin[top];
    }
}

void RDP::popScissor() {
    // The side arrays need no work, since the lower depth selects the mode and origins saved with
    // the older rectangle. A refused pop marks nothing.
    if (popStack(scissor)) {
        state->updateDrawStatusAttribute(DrawAttribute::Scissor);
    }
}

// A push leaves the current value the same, so no attribute is marked; only a pop that succeeds
// can change it.
void RDP::pushCombine() { pushStack(combine); }

void RDP::popCombine() {
    if (popStack(combine)) {
        state->updateDrawStatusAttribute(DrawAttribute::Combine);
    }
}

void RDP::pushEnvColor() { pushStack(envColor); }

void RDP::popEnvColor() {
    if (popStack(envColor)) {
        state->updateDrawStatusAttribute(DrawAttribute::EnvColor);
    }
}

void RDP::pushBlendColor() { pushStack(blendColor); }

void RDP::popBlendColor() {
    if (popStack(blendColor)) {
        state->updateDrawStatusAttribute(DrawAttribute::BlendColor);
    }
}

void RDP::pushFogColor() { pushStack(fogColor); }

void RDP::popFogColor() {
    if (popStack(fogColor)) {
        state->updateDrawStatusAttribute(DrawAttribute::FogColor);
    }
}

void RDP::pushFillColor() { pushStack(fillColor); }

void RDP::popFillColor() {
    if (popStack(fillColor)) {
        state->updateDrawStatusAttribute(DrawAttribute::FillColor);
    }
}

void RDP::pushPrimColor() {
    // Taken before the push for the same reason as in pushScissor, so that the LOD values follow
    // their colour.
    const size_t top = size_t(primColor.depth - 1);
    if (pushStack(primColor)) {
        primLOD[top + 1] = primLOD[top];
    }
}

void RDP::popPrimColor() {
    if (popStack(primColor)) {
        // This one attribute covers the LOD values too, which come back with the colour through
        // the lower depth.
        state->updateDrawStatusAttribute(DrawAttribute::PrimColor);
    }
}

} // namespace RO64
