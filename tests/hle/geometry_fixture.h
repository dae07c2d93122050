// A State ready to draw: the F3DEX2 family's constants, a 320 × 240 colour image with a depth
// image, a full scissor, and guest records written field by field through the guest-order
// helper.
#pragma once

#include <cmath>
#include <cstdint>

#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/workload/workload_queue.h"
#include "tests/hle/state_fixture.h"
#include "tests/support/test_rdram.h"

namespace hle_test {

class GeometryTest : public StateTest {
protected:
    static constexpr uint32_t ColorAddress = 0x100000;
    static constexpr uint32_t DepthAddress = 0x200000;
    // The F3DEX2 family's values.
    static constexpr uint32_t MtxProjection = 4;
    static constexpr uint32_t MtxLoad = 2;
    static constexpr uint32_t MtxPush = 1;
    static constexpr uint32_t CullFront = 0x200;
    static constexpr uint32_t CullBack = 0x400;
    static constexpr uint32_t Lighting = 0x00020000;
    static constexpr uint32_t TextureGen = 0x00040000;
    static constexpr uint32_t Fog = 0x00010000;
    static constexpr uint32_t PointLighting = 0x00400000;

    GeometryTest() {
        gbi.constants = {{RO64::GBIConstant::G_MTX_PROJECTION, MtxProjection},
                         {RO64::GBIConstant::G_MTX_LOAD, MtxLoad},
                         {RO64::GBIConstant::G_MTX_PUSH, MtxPush},
                         {RO64::GBIConstant::G_CULL_FRONT, CullFront},
                         {RO64::GBIConstant::G_CULL_BOTH, CullFront | CullBack},
                         {RO64::GBIConstant::G_SHADING_SMOOTH, 0x200000}};
        interpreter.currentGBI = &gbi;
        rsp.setGBI(gbi);
        rdp.setColorImage(0, 2, 320, ColorAddress);
        rdp.setDepthImage(DepthAddress);
        rdp.setScissor(0, 0, 0, 320 * 4, 240 * 4);
        // No cull bits: triangles of either winding widen the bounds.
        rsp.geometryModeStack[0] = 0;
    }

    RO64::DrawData& data() { return workload().drawData; }

    // A standard vertex: s16 x, y, z, u16 flag, s16 s, t, then r, g, b, a.
    void writeVertex(uint32_t address, int16_t x, int16_t y, int16_t z, int16_t s = 0, int16_t t = 0,
                     uint32_t rgba = 0) {
        guest.write16(address, uint16_t(x));
        guest.write16(address + 2, uint16_t(y));
        guest.write16(address + 4, uint16_t(z));
        guest.write16(address + 6, 0);
        guest.write16(address + 8, uint16_t(s));
        guest.write16(address + 10, uint16_t(t));
        guest.write32(address + 12, rgba);
    }

    // An N64 matrix: the sixteen integer halves row by row, then the sixteen fraction halves.
    void writeMatrix(uint32_t address, const RO64::float4x4& m) {
        for (uint32_t i = 0; i < 16; i++) {
            const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
            guest.write16(address + i * 2, uint16_t(uint32_t(fixed) >> 16));
            guest.write16(address + 32 + i * 2, uint16_t(fixed));
        }
    }

    // s16 scale x, y, z, w, then s16 translation x, y, z, w.
    void writeViewport(uint32_t address, const int16_t scale[3], const int16_t translate[3]) {
        for (uint32_t i = 0; i < 3; i++) {
            guest.write16(address + i * 2, uint16_t(scale[i]));
            guest.write16(address + 8 + i * 2, uint16_t(translate[i]));
        }
    }

    // The usual 320 × 240 viewport: scale and translation (160, 120, 511/1024).
    void loadScreenViewport(uint32_t address = 0x3000) {
        const int16_t half[3] = {640, 480, 511};
        writeViewport(address, half, half);
        rsp.setViewport(address);
    }

    void loadMatrix(uint32_t address, const RO64::float4x4& m, uint8_t params) {
        writeMatrix(address, m);
        rsp.matrix(address, params);
    }

    RO64::float4x4 identity() const {
        return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    }

    test_support::GuestView guest{rdram.data()};
    RO64::GBI gbi;
    RO64::RSP& rsp = *state.rsp;
    RO64::RDP& rdp = *state.rdp;
};

} // namespace hle_test
