#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ro64/hle/rdp/rdp.h"
#include "tests/hle/gbi_fixture.h"

namespace {

using namespace RO64;
using hle_test::commandTrace;

// F3D numbering.
constexpr uint32_t RecordCommand = 0x02000000;
constexpr uint32_t CallPush = 0x06000000;
constexpr uint32_t Branch = 0x06010000;
constexpr uint32_t EndList = 0xB8000000;
constexpr uint32_t Magic = 0x00525464;

class WalkTest : public hle_test::GBITest {};

struct WalkCase {
    const char* name;
    std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>> lists;
    std::vector<uint32_t> trace;
};

TEST_F(WalkTest, ListsRunInCallOrder) {
    const std::vector<WalkCase> cases = {
        {"nested calls return after their call",
         {{0x1000, {{RecordCommand, 1}, {CallPush, 0x2000}, {RecordCommand, 5}, {EndList, 0}}},
          {0x2000, {{RecordCommand, 2}, {CallPush, 0x3000}, {RecordCommand, 4}, {EndList, 0}}},
          {0x3000, {{RecordCommand, 3}, {EndList, 0}}}},
         {1, 2, 3, 4, 5}},
        {"a branch does not come back",
         {{0x1000, {{RecordCommand, 1}, {CallPush, 0x2000}, {RecordCommand, 4}, {EndList, 0}}},
          {0x2000, {{RecordCommand, 2}, {Branch, 0x3000}, {RecordCommand, 99}}},
          {0x3000, {{RecordCommand, 3}, {EndList, 0}}}},
         {1, 2, 3, 4}},
        {"a branch and its end finish the walk when nothing was pushed",
         {{0x1000, {{Branch, 0x2000}, {RecordCommand, 99}}}, {0x2000, {{RecordCommand, 1}, {EndList, 0}, {RecordCommand, 98}}}},
         {1}},
        {"a list that opens with its end runs nothing else", {{0x1000, {{EndList, 0}, {RecordCommand, 99}}}}, {}},
        {"the extended call comes back after the magic no-op",
         {{0x1000, {{Magic, 0x30002000}, {RecordCommand, 2}, {EndList, 0}}}, {0x2000, {{RecordCommand, 1}, {EndList, 0}}}},
         {1, 2}},
        {"the extended branch does not",
         {{0x1000, {{Magic, 0x40002000}, {RecordCommand, 99}, {EndList, 0}}}, {0x2000, {{RecordCommand, 1}, {EndList, 0}}}},
         {1}},
        {"a matrix through G_MOVEMEM 158 takes four commands",
         {{0x1000, {{0x039E0000, 0x4000}, {RecordCommand, 97}, {RecordCommand, 98}, {RecordCommand, 99}, {RecordCommand, 1}, {EndList, 0}}}},
         {1}},
        {"G_MOVEMEM 158 is only special as a command",
         {{0x1000, {{RecordCommand, 0x039E0000}, {RecordCommand, 1}, {EndList, 0}}}},
         {0x039E0000, 1}},
        {"a texture rectangle takes its two half words",
         {{0x1000, {{0xE4000000, 0}, {RecordCommand, 98}, {RecordCommand, 99}, {RecordCommand, 1}, {EndList, 0}}}},
         {1}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        commandTrace().clear();
        state.displayListStack.clear();
        for (const auto& [address, commands] : c.lists) {
            for (size_t i = 0; i < commands.size(); i++) {
                guest.write32(address + uint32_t(i) * 8, commands[i].first);
                guest.write32(address + uint32_t(i) * 8 + 4, commands[i].second);
            }
        }
        walk(0x1000);
        EXPECT_EQ(commandTrace(), c.trace);
        EXPECT_TRUE(state.displayListStack.empty());
    }
}

TEST_F(WalkTest, ExtendedOpcodeTakesItsByteFromTheTable) {
    // 0x64 sets the rectangle scale mode while extended commands use it, and otherwise runs
    // the table's entry.
    family.table[0x64] = hle_test::recordCommand;
    writeList(0x1000, {{0x64000033, 2}, {EndList, 0}});
    interpreter.extendedOpcode = 0x64;
    walk(0x1000);
    EXPECT_EQ(rdp.rectScaleMode, 2);
    EXPECT_TRUE(commandTrace().empty());
    interpreter.extendedOpcode = 0;
    walk(0x1000);
    EXPECT_EQ(commandTrace(), std::vector<uint32_t>{2});

    // With the opcode off, a command byte 0 is the family's G_SPNOOP, never extended.
    writeList(0x1000, {{Magic, 0x10000064}, {0x64000033, 1}, {Magic, 0x10000000}, {0x64000033, 3}, {EndList, 0}});
    walk(0x1000);
    EXPECT_EQ(rdp.rectScaleMode, 1) << "sub-operation 1 with 0 switches the extended commands off";
    EXPECT_EQ(interpreter.extendedOpcode, 0);
    EXPECT_EQ(commandTrace(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(WalkTest, WalksStopWithoutARecordAtTheEndOfMemoryAndAfterTheBudget) {
    // No record: the list is skipped, and the walk is still counted.
    writeList(0x1000, {{RecordCommand, 1}, {EndList, 0}});
    interpreter.currentGBI = nullptr;
    const uint64_t counter = state.dlCounter;
    walk(0x1000);
    EXPECT_TRUE(commandTrace().empty());
    EXPECT_EQ(state.dlCounter, counter + 1);

    // A record of a microcode without support has no end command: the walk leaves memory.
    GBI rdpOnly;
    rdpOnly.setupRDPCommands(true);
    rdpOnly.table[0x02] = hle_test::recordCommand;
    interpreter.currentGBI = &rdpOnly;
    const uint32_t nearEnd = uint32_t(rdram.size()) - 16;
    writeList(nearEnd, {{RecordCommand, 1}, {RecordCommand, 2}});
    walk(nearEnd);
    EXPECT_EQ(commandTrace(), (std::vector<uint32_t>{1, 2}));

    // A list that branches to itself runs out of its budget.
    useFamily(GBIUCode::F3D);
    writeList(0x1000, {{Branch, 0x1000}});
    testing::internal::CaptureStderr();
    walk(0x1000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("stopped after 16777216 commands"), std::string::npos) << err;

    // A call to an address beyond memory ends the walk there.
    writeList(0x1000, {{RecordCommand, 1}, {Branch, 0x00FFFFF8}, {RecordCommand, 99}});
    commandTrace().clear();
    walk(0x1000);
    EXPECT_EQ(commandTrace(), std::vector<uint32_t>{1});
}

TEST_F(WalkTest, AWalkCutInsideACallLeavesNothingForTheNextList) {
    // The called list runs off the end of memory: the walk stops inside the call.
    const uint32_t lastCommand = uint32_t(rdram.size()) - 8;
    writeList(0x1000, {{CallPush, lastCommand}, {RecordCommand, 99}, {EndList, 0}});
    writeList(lastCommand, {{RecordCommand, 1}});
    walk(0x1000);
    // The next list ends at once instead of going back into the first one.
    writeList(0x2000, {{EndList, 0}});
    walk(0x2000);
    EXPECT_EQ(commandTrace(), std::vector<uint32_t>{1});
    EXPECT_TRUE(state.displayListStack.empty());
}

TEST_F(WalkTest, AMicrocodeLoadThatFindsNoRecordEndsTheWalk) {
    // G_LOAD_UCODE (0xAF in the F3DEX numbering) of a text segment that no database row knows.
    useFamily(GBIUCode::F3DEX);
    writeList(0x1000, {{RecordCommand, 1}, {0xAF000000, 0x5000}, {RecordCommand, 99}, {EndList, 0}});
    testing::internal::CaptureStderr();
    walk(0x1000);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(interpreter.currentGBI, nullptr);
    EXPECT_EQ(commandTrace(), std::vector<uint32_t>{1});
}

// Raw RDP lists: commands of several words, and a command cut by the end of a list.
class RawWalkTest : public hle_test::GBITest {
protected:
    void raw(uint32_t start, uint32_t end) { interpreter.processRDPList(start, at(start), at(end)); }
    // A flat triangle (command 0x08, four words) whose three vertices are distinct.
    void writeFlatTriangle(uint32_t address) {
        writeList(address, {{0x08000000 | (40u << 2), (30u << 2) << 16 | (10u << 2)},
                            {uint32_t(20) << 16, 0},
                            {uint32_t(10) << 16, 0},
                            {uint32_t(10) << 16, 0}});
    }
    size_t rawVertexCount() { return data().rawPositions.size() / 4; }
};

TEST_F(RawWalkTest, ACommandCutByTheEndIsCompletedFromTheNextList) {
    writeFlatTriangle(0x1000);
    writeList(0x1020, {{0x37000000, 0x12345678}});  // fill colour after the triangle
    // The first list holds one word of the triangle, the second one more, the third the rest.
    raw(0x1000, 0x1008);
    EXPECT_EQ(rdp.rawCommand.held, 8u);
    EXPECT_EQ(rdp.rawCommand.missing, 24u);
    raw(0x1008, 0x1010);
    EXPECT_EQ(rdp.rawCommand.held, 16u) << "a second cut only grows the buffer";
    EXPECT_EQ(rawVertexCount(), 0u);
    raw(0x1010, 0x1028);
    EXPECT_EQ(rawVertexCount(), 3u) << "dispatched once";
    EXPECT_EQ(rdp.rawCommand.missing, 0u);
    EXPECT_EQ(rdp.fillColor.top(), 0x12345678u);
    const std::vector<float> xy = {data().rawPositions[0], data().rawPositions[1], data().rawPositions[4],
                                   data().rawPositions[5], data().rawPositions[8], data().rawPositions[9]};
    EXPECT_EQ(xy, (std::vector<float>{10, 10, 10, 40, 20, 30}));

    // A raw texture rectangle cut after its first word takes its second from the next list.
    rdp.setOtherMode(0, 0);
    writeList(0x2000, {{0x24000000 | (16u << 14) | (8u << 2), 0}, {0x00400020, 0x04000400}});
    raw(0x2000, 0x2008);
    const size_t before = data().rawTexcoords.size();
    raw(0x2008, 0x2010);
    ASSERT_EQ(data().rawTexcoords.size(), before + 12);
    EXPECT_EQ(data().rawTexcoords[before], 2.0f) << "s from the buffered second word";
    EXPECT_EQ(data().rawTexcoords[before + 1], 1.0f);
}

} // namespace
