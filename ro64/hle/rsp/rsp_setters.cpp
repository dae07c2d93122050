// The RSP's setters: segments and their translation, the geometry-mode and other-mode stacks,
// the texture state, lights, look-at vectors, fog, clip ratios, the images and the flags.
#include <cstring>

#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

// Turns display-list state commands into RSP state and forwards to the RDP what it must know.
// Addresses pass through the segment table first, in a masked form for data read here and an
// unmasked one for images. Mode setters edit the top of a small stack, while lights, look-at
// vectors, fog and clip ratios raise change flags for later consumers. Draw attributes are
// reported to the state, and triangle assembly then decides whether the open draw call must be
// flushed.
constexpr uint32_t AbsoluteBit = 0x80000000u;
constexpr uint32_t LightRecordBytes = 16;

// `length` bits at `shift`, formed in 64 bits so that a length of 32 covers the whole word;
// lengths and shifts beyond a 64-bit word saturate instead of shifting out of range.
uint32_t modeMask(uint32_t length, uint32_t shift) {
    const uint64_t bits = length >= 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
    // Length 2 at shift 20 gives 0x00300000. Bits pushed past bit 31 are dropped by the cast, so
    // length 8 at shift 28 leaves 0xF0000000.
    return shift >= 64 ? 0u : uint32_t(bits << shift);
}

} // namespace

// The mask keeps 24 bits and aligns down to 8 bytes. With segment 6 at 0x00200000, address
// 0x06001234 becomes 0x00201230.
uint32_t RSP::fromSegmented(uint32_t address) const { return fromSegmentedMasked(address, 0xFFFFF8u); }

uint32_t RSP::fromSegmentedMasked(uint32_t address, uint32_t mask) const {
    // Under extended RDRAM an address with bit 31 set is an absolute offset.
    if (state->extendedRDRAM && (address & AbsoluteBit) != 0) {
        // Absolute offsets bypass the mask, so they are neither aligned nor limited to 24 bits.
        return address & ~AbsoluteBit;
    }
    // Bits 24 to 27 pick the segment and the top four bits are ignored. The base may itself carry
    // the absolute bit, hence the second test on the sum.
    const uint32_t physical = (address & 0xFFFFFFu) + segments[(address >> 24) & 0xFu];
    if (state->extendedRDRAM && (physical & AbsoluteBit) != 0) {
        return physical & ~AbsoluteBit;
    }
    return physical & mask;
}

uint32_t RSP::fromSegmentedUnaligned(uint32_t address) const {
    // The absolute bit stays: the RDP's image setters clear it under the same rule.
    if (state->extendedRDRAM && (address & AbsoluteBit) != 0) {
        return address;
    }
    return (address & 0xFFFFFFu) + segments[(address >> 24) & 0xFu];
}

void RSP::setSegment(uint32_t index, uint32_t address) {
    // An index beyond the table is ignored.
    if (index < SegmentCount) {
        segments[index] = address;
    }
}

void RSP::setGeometryMode(uint32_t bits) {
    geometryModeStack[size_t(geometryModeStackSize - 1)] |= bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::clearGeometryMode(uint32_t bits) {
    geometryModeStack[size_t(geometryModeStackSize - 1)] &= ~bits;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
    uint32_t& top = geometryModeStack[size_t(geometryModeStackSize - 1)];
    // The first argument names the bits that survive, not those to clear. From 0x205, keeping
    // 0xFFFFFDFF and setting 0x400 gives 0x405.
    top = (top & keep) | set;
    state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
}

void RSP::pushGeometryMode() {
    // The copied mode is already in force, so no attribute is reported. A push on a full stack is
    // ignored.
    if (geometryModeStackSize < ModeStackCapacity) {
        geometryModeStack[size_t(geometryModeStackSize)] = geometryMode();
        geometryModeStackSize++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize > 1) {
        geometryModeStackSize--;
        state->updateDrawStatusAttribute(DrawAttribute::GeometryMode);
    }
}

void RSP::setOtherMode(uint32_t high, uint32_t low) {
    // The stored pair lists the low word first, the reverse of the parameter order.
    otherModeStack[size_t(otherModeStackSize - 1)] = {low, high};
    state->rdp->setOtherMode(high, low);
}

void RSP::setOtherModeH(uint32_t length, uint32_t shift, uint32_t data) {
    RSPOtherMode& top = otherModeStack[size_t(otherModeStackSize - 1)];
    // The data must arrive already shifted into place, because it is merged without masking. For
    // length 2 and shift 20, 0x00100000 clears bits 20 and 21, then sets bit 20.
    top.high = (top.high & ~modeMask(length, shift)) | data;
    state->rdp->setOtherMode(top.high, top.low);
}

void RSP::setOtherModeL(uint32_t length, uint32_t shift, uint32_t data) {
    RSPOtherMode& top = otherModeStack[size_t(otherModeStackSize - 1)];
    top.low = (top.low & ~modeMask(length, shift)) | data;
    state->rdp->setOtherMode(top.high, top.low);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize < ModeStackCapacity) {
        otherModeStack[size_t(otherModeStackSize)] = otherMode();
        otherModeStackSize++;
    }
}

void RSP::popOtherMode() {
    if (otherModeStackSize > 1) {
        otherModeStackSize--;
        // The RDP is told of mode changes by call, so the restored pair must be sent again. A pop
        // at the base level sends nothing.
        state->rdp->setOtherMode(otherMode().high, otherMode().low);
    }
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT) {
    // Triangle assembly compares the texture state with the draw call's, so no attribute.
    texture = {tile, uint8_t(level + 1), on, scaleS, scaleT};
}

void RSP::setLight(uint8_t index, uint32_t address) {
    if (index >= LightCount) {
        return;
    }
    if (const uint8_t* record = state->fromRDRAM(fromSegmented(address), LightRecordBytes)) {
        // The record is copied as raw words without decoding. An unreadable address leaves the
        // previous light in place.
        std::memcpy(lights[index].words, record, LightRecordBytes);
        lightsChanged = true;
    }
}

void RSP::setLightColor(uint8_t index, uint32_t color) {
    if (index >= LightCount) {
        return;
    }
    // The colour and its copy.
    lights[index].words[0] = color;
    lights[index].words[1] = color;
    lightsChanged = true;
}

void RSP::setLightCount(uint8_t count) {
    // The count plus the ambient light must stay inside the eight records.
    numLights = count < LightCount ? count : LightCount - 1;
    lightsChanged = true;
}

void RSP::setLookAt(uint8_t index, uint32_t address) {
    const uint8_t* record = state->fromRDRAM(fromSegmented(address), LightRecordBytes);
    if (record == nullptr) {
        return;
    }
    // The direction sits in bytes 8 to 10 as signed values, so 0x80 reads as -128.
    const float3 direction(float(int8_t(guestByte(record, 8))), float(int8_t(guestByte(record, 9))),
                           float(int8_t(guestByte(record, 10))));
    const float size = length(direction);
    // Only index 1 selects the second vector. A zero direction stays zero instead of being divided
    // by its length.
    lookAt[index == 1 ? 1 : 0] = size > 0.0f ? direction / size : float3();
    lookAtChanged = true;
}

void RSP::setLookAtDefaults(float3 x, float3 y) {
    // Stored as given, without the normalisation that setLookAt applies.
    lookAt[0] = x;
    lookAt[1] = y;
    lookAtChanged = true;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fogMultiplier = float(multiplier);
    fogOffset = float(offset);
    fogChanged = true;
}

void RSP::setClipRatio(int16_t ratio) {
    // A ratio of 2 becomes 2, 2, -2, -2. The viewport flag is raised because addCurrentProjection
    // records the ratios along with the viewport.
    clipRatios[0] = ratio;
    clipRatios[1] = ratio;
    clipRatios[2] = int16_t(-ratio);
    clipRatios[3] = int16_t(-ratio);
    viewportChanged = true;
}

void RSP::setClipRatioComponent(uint8_t index, int16_t value) {
    if (index < 4) {
        clipRatios[index] = value;
        viewportChanged = true;
    }
}

// Resolved immediately, so a later segment change does not move the base.
void RSP::setVertexColorBasePD(uint32_t address) { vertexColorBase = fromSegmented(address); }

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, fromSegmentedUnaligned(address));
}

void RSP::setDepthImage(uint32_t address) { state->rdp->setDepthImage(fromSegmentedUnaligned(address)); }

void RSP::setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setTextureImage(fmt, siz, width, fromSegmentedUnaligned(address));
}

void RSP::setNoN(bool value) {
    if (value != NoN) {
        // The open draw call was built under the old value, so it must be flushed before the
        // assignment. Setting the same value again does not split it.
        state->flushDrawCall();
        NoN = value;
    }
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    state->updateDrawStatusAttribute(DrawAttribute::ObjRenderMode);
}

} // namespace RO64
