/*
 * Sets up the display processor's registers and command-length table, and returns the registers to
 * their base values, with the extended values in a step that can also run alone.
 */
#include "ro64/hle/rdp/rdp.h"

namespace RO64 {

RDP::RDP(State* owner) : state(owner) {
    scissor.entries.fill(FixedRect());
    // Entries from 0x40 up get length 1, so a lookup needs the opcode already cut to six bits:
    // 0xE4 becomes 0x24, length 2.
    for (uint32_t opcode = 0; opcode < commandLength.size(); opcode++) {
        commandLength[opcode] = rawCommandLength(uint8_t(opcode));
    }
}

uint8_t RDP::rawCommandLength(uint8_t opcode) {
    if (opcode == 0x24 || opcode == 0x25) {
        return 2;  // texture rectangles
    }
    // The low three opcode bits add the optional parts: 0x0F gives 4 + 8 + 8 + 2 = 22 words, 0x08
    // just 4.
    if (opcode >= 0x08 && opcode <= 0x0F) {
        // Triangles: edge coefficients, then shade, texture and depth coefficients.
        return uint8_t(4 + ((opcode & 4) ? 8 : 0) + ((opcode & 2) ? 8 : 0) + ((opcode & 1) ? 2 : 0));
    }
    return 1;
}

void RDP::reset() {
    otherModeL = 0;
    otherModeH = 0;
    // The depth must be set first because top() selects by it; at depth 3 the other order would
    // clear entry 2 and leave the base entry stale.
    combine.depth = 1;
    combine.top() = 0;
    for (RDPStack<float4>* stack : {&envColor, &primColor, &primDepth, &blendColor, &fogColor}) {
        stack->depth = 1;
        stack->top() = float4();
    }
    primLOD[0] = float4();
    fillColor.depth = 1;
    fillColor.top() = 0;
    scissor.depth = 1;
    scissor.top() = FixedRect(0, 0, BaseScissorSize, BaseScissorSize);
    scissorMode[0] = 0;
    keyCenter = float4();
    keyScale = float4();
    for (int32_t& k : convert) {
        k = 0;
    }
    rawCommand.held = 0;
    rawCommand.missing = 0;
    clearExtended();
}

void RDP::clearExtended() {
    rectAlignment = ExtendedAlignment();
    scissorAlignment = ExtendedAlignment();
    scissorLeftOrigin[0] = ExtendedAlignment::OriginNone;
    scissorRightOrigin[0] = ExtendedAlignment::OriginNone;
    rectScaleMode = 0;
    scissorScaleMode = 0;
    extendedFlags = 0;
}

} // namespace RO64
