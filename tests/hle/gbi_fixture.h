// A State with an interpreter whose current record is a family's table, guest lists written
// command by command, and a recording command (byte 0x02 of the F3D table, which the family
// leaves empty) whose w1 values show the order in which a walk ran the commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/interpreter.h"
#include "tests/hle/geometry_fixture.h"

namespace hle_test {

inline std::vector<uint32_t>& commandTrace() {
    static std::vector<uint32_t> trace;
    return trace;
}

inline void recordCommand(RO64::State*, RO64::DisplayList** cursor) { commandTrace().push_back((*cursor)->w1); }

class GBITest : public GeometryTest {
protected:
    static constexpr uint8_t Record = 0x02;

    GBITest() {
        commandTrace().clear();
        useFamily(RO64::GBIUCode::F3D);
    }

    // Makes a freshly built record of the family current, with the recording command.
    void useFamily(RO64::GBIUCode ucode) {
        family = RO64::GBI{};
        family.ucode = ucode;
        family.setupRDPCommands(true);
        switch (ucode) {
        case RO64::GBIUCode::F3D: family.setupF3D(); break;
        case RO64::GBIUCode::F3DGE: family.setupF3DGE(); break;
        case RO64::GBIUCode::F3DWR: family.setupF3DWR(); break;
        case RO64::GBIUCode::F3DEX: family.setupF3DEX(); break;
        case RO64::GBIUCode::F3DEX2: family.setupF3DEX2(); break;
        case RO64::GBIUCode::S2DEX: family.setupS2DEX(); break;
        case RO64::GBIUCode::S2DEX2: family.setupS2DEX2(); break;
        default: break;
        }
        if (family.table[Record] == nullptr) {
            family.table[Record] = recordCommand;
        }
        interpreter.currentGBI = &family;
        rsp.setGBI(family);
    }

    // Writes the commands from `address` on.
    void writeList(uint32_t address, std::initializer_list<std::pair<uint32_t, uint32_t>> commands) {
        for (const auto& [w0, w1] : commands) {
            guest.write32(address, w0);
            guest.write32(address + 4, w1);
            address += 8;
        }
    }

    RO64::DisplayList* at(uint32_t address) { return reinterpret_cast<RO64::DisplayList*>(rdram.data() + address); }

    void walk(uint32_t address) { interpreter.processRSPList(address, at(address)); }

    // The rectangles drawn so far (two raw triangles each).
    size_t rectangleCount() { return data().rawPositions.size() / (6 * 4); }

    RO64::GBI family;
};

} // namespace hle_test
