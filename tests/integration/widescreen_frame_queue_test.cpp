// The hand-over of recorded frames to the display-list rewrite.
#include <gtest/gtest.h>

#include "integration/src/widescreen_frame_queue.h"

namespace {

// Each case starts with an empty queue, also when the cases run in one process.
class WidescreenFrameQueue : public ::testing::Test {
protected:
    void SetUp() override {
        begin_widescreen_frame(0x807FF000u);
        take_widescreen_frame(0x7FF000u);
    }
};

SpriteCall call_from(uint32_t caller) {
    SpriteCall c;
    c.caller = caller;
    return c;
}

TEST_F(WidescreenFrameQueue, MatchesFramesWhosePointerLiesInTheFirstKibibyteOfTheList) {
    struct Case {
        uint32_t pointer; // guest word the frame began with
        uint32_t list;    // RDRAM offset of the list being drawn
        bool match;
    };
    const Case cases[] = {
        {0x80123000u, 0x123000u, true},
        {0x80123000u + 1023, 0x123000u, true},
        {0x80123000u + 1024, 0x123000u, false},
        {0x80122FFFu, 0x123000u, false}, // before the list
        {0xA0123010u, 0x123000u, true},  // uncached address of the same RDRAM
        {0x80923010u, 0x123000u, true},  // only the low 23 bits count
    };
    for (const Case& c : cases) {
        begin_widescreen_frame(c.pointer);
        const WidescreenFrame frame = take_widescreen_frame(c.list);
        EXPECT_EQ(frame.displayList, c.match ? c.pointer : 0u) << std::hex << c.pointer;
        if (!c.match) take_widescreen_frame(c.pointer & 0x7FFFFFu); // empty the queue again
        EXPECT_EQ(take_widescreen_frame(c.pointer & 0x7FFFFFu).displayList, 0u);
    }
}

TEST_F(WidescreenFrameQueue, TakingAFrameDropsItAndEveryOlderOneButKeepsNewerOnes) {
    for (uint32_t i = 0; i < 4; i++) begin_widescreen_frame(0x80100000u + i * 0x1000u);
    EXPECT_EQ(take_widescreen_frame(0x102000u).displayList, 0x80102000u);
    EXPECT_EQ(take_widescreen_frame(0x100000u).displayList, 0u);
    EXPECT_EQ(take_widescreen_frame(0x101000u).displayList, 0u);
    EXPECT_EQ(take_widescreen_frame(0x103000u).displayList, 0x80103000u);
}

TEST_F(WidescreenFrameQueue, KeepsTheNewestEightFrames) {
    for (uint32_t i = 0; i < 9; i++) begin_widescreen_frame(0x80100000u + i * 0x1000u);
    EXPECT_EQ(take_widescreen_frame(0x100000u).displayList, 0u); // the first was dropped
    EXPECT_EQ(take_widescreen_frame(0x101000u).displayList, 0x80101000u);
    EXPECT_EQ(take_widescreen_frame(0x108000u).displayList, 0x80108000u);
}

TEST_F(WidescreenFrameQueue, FloorAndSpriteCallsGoToTheNewestFrameOnly) {
    note_widescreen_floor(-300); // no frame yet: nothing to mark
    append_widescreen_sprite_call(call_from(1));
    EXPECT_FALSE(widescreen_floor_frame_open());

    begin_widescreen_frame(0x80100000u);
    begin_widescreen_frame(0x80110000u);
    EXPECT_FALSE(widescreen_floor_frame_open());
    note_widescreen_floor(-300);
    EXPECT_TRUE(widescreen_floor_frame_open());
    append_widescreen_sprite_call(call_from(2));
    append_widescreen_sprite_call(call_from(3));

    const WidescreenFrame newest = take_widescreen_frame(0x110000u);
    EXPECT_TRUE(newest.floorSeen);
    EXPECT_EQ(newest.cameraX, -300);
    ASSERT_EQ(newest.spriteCalls.size(), 2u);
    EXPECT_EQ(newest.spriteCalls[0].caller, 2u);
    EXPECT_EQ(newest.spriteCalls[1].caller, 3u);
    EXPECT_EQ(newest.clamp, 0);

    // A frame that never matched is gone with the newer match; nothing of it leaked over.
    begin_widescreen_frame(0x80100000u);
    const WidescreenFrame fresh = take_widescreen_frame(0x100000u);
    EXPECT_FALSE(fresh.floorSeen);
    EXPECT_TRUE(fresh.spriteCalls.empty());
}

TEST_F(WidescreenFrameQueue, NoMatchGivesAnEmptyFrame) {
    const WidescreenFrame frame = take_widescreen_frame(0x100000u);
    EXPECT_EQ(frame.displayList, 0u);
    EXPECT_FALSE(frame.floorSeen);
    EXPECT_EQ(frame.cameraX, 0);
    EXPECT_TRUE(frame.spriteCalls.empty());
}

} // namespace
