// The RSP's viewport stack: viewport records read from guest memory, placed by an alignment
// origin relative to the colour image's width.
#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

constexpr uint32_t ViewportRecordBytes = 16;

} // namespace

void RSP::setViewport(uint32_t address) {
    setViewportAligned(address, viewportAlignOrigin, viewportOffsetX, viewportOffsetY);
}

// Overwrites the top of the stack; an unreadable record leaves it and the changed flag alone.
void RSP::setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint8_t* record = state->fromRDRAM(fromSegmented(address), ViewportRecordBytes);
    if (record == nullptr) {
        return;
    }
    // s16 scale x, y, z, w, then s16 translation x, y, z, w.
    const int32_t scaleX = int16_t(guestHalf(record, 0));
    const int32_t scaleY = int16_t(guestHalf(record, 2));
    const int32_t scaleZ = int16_t(guestHalf(record, 4));
    const int32_t translateX = int16_t(guestHalf(record, 8));
    const int32_t translateY = int16_t(guestHalf(record, 10));
    const int32_t translateZ = int16_t(guestHalf(record, 12));

    Viewport& top = viewportStack[size_t(viewportStackSize - 1)];
    // x and y are in quarter pixels, z in units of 1/1024: a scale of 640 becomes 160.0, and a z
    // of 512 becomes 0.5.
    top.scale = float3(float(scaleX) * 0.25f, float(scaleY) * 0.25f, float(scaleZ) * 0.0009765625f);
    // The offset is added before scaling, so it too counts quarter pixels: 8 moves the viewport by
    // 2.
    const int64_t x = int64_t(offsetX) + state->rdp->alignedX(translateX, origin);
    top.translate = float3(float(x) * 0.25f, float(offsetY + translateY) * 0.25f, float(translateZ) * 0.0009765625f);
    viewportOriginStack[size_t(viewportStackSize - 1)] = origin;
    viewportChanged = true;
}

// Takes effect at the next setViewport; the current viewport is not recomputed.
void RSP::setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportAlignOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

// The copy equals the old top, so the changed flag is not raised. A push on a full stack is
// ignored.
void RSP::pushViewport() {
    if (viewportStackSize < ViewportStackCapacity) {
        viewportStack[size_t(viewportStackSize)] = viewport();
        viewportOriginStack[size_t(viewportStackSize)] = viewportOriginStack[size_t(viewportStackSize - 1)];
        viewportStackSize++;
    }
}

void RSP::popViewport() {
    // The last entry is never removed, so the index of the top stays valid.
    if (viewportStackSize > 1) {
        viewportStackSize--;
        viewportChanged = true;
    }
}

} // namespace RO64
