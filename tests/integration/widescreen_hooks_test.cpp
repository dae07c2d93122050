// The exported widescreen hooks as the generated game code calls them: their effects on
// guest memory and guest registers, the frames and sprite calls they record, and the
// guest-supplied addresses they must not follow out of the game's RDRAM.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_settings.h"
#include "tests/support/test_rdram.h"

namespace {

// Frame begin records the word stored here as the frame's display list, and a sprite call takes
// its listBegin and listEnd from it.
constexpr uint32_t kListPointer = 0x800C4338u; // the game's display-list write pointer
// The floor hook reads this word as a signed camera position, so it has to be written before that
// hook runs.
constexpr uint32_t kCameraX = 0x8015D470u;
constexpr uint32_t kSprite = 0x80200000u; // a sprite record
constexpr uint32_t kObject = 0x80210000u; // an object record
// A halfword that an object reaches through the pointer at its offset 44. At the flagged-object
// site, bit 0x400 in it decides the answer.
constexpr uint32_t kModeWord = 0x80220002u;
constexpr uint32_t kFrameList = 0x80101000u;
constexpr uint32_t kDrainList = 0x807FF000u; // a list pointer no case uses
// Both the distance a sprite is shifted and the width of the side bands in which players are
// un-culled. It holds only for the ratio set in SetUp.
constexpr int32_t m = 118; // the 16:9 margin

// The site passed to kestrune_ws_object selects the rule: the HUD site is screen space whatever
// the mode, the flagged-object site follows mode bit 0x400, and the player and scenery sites
// answer false even with that bit set.
constexpr uint32_t kFlaggedObjectSite = 0x8005FFACu;
constexpr uint32_t kPlayerSite = 0x800606D4u;
constexpr uint32_t kSceneryObjectSite = 0x80061BECu;
constexpr uint32_t kHudSite = 0x8006243Cu;

// Builds a 64-bit register the way the MIPS CPU holds a 32-bit value: 0x80200000 becomes
// 0xFFFFFFFF80200000, and -50 becomes 0xFFFFFFFFFFFFFFCE. Comparisons against restored registers
// depend on the upper half being filled like this.
gpr sign_extended(uint32_t v) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v))); }

// GoogleTest builds a new fixture object for each case, so guest memory and registers are fresh
// each time. The hook state, the frame queue, the counters and the settings outlive the object and
// are reset or set again in SetUp.
class WidescreenHooks : public ::testing::Test {
protected:
    void SetUp() override {
        forget_earlier_tests();
        set_widescreen_ratio(16.0 / 9.0);
        set_widescreen_enabled(true);
        // Must precede begin_frame, whose hook takes the frame's display list from this word.
        // take_frame later looks for the same list.
        ram.write32(kListPointer, kFrameList);
    }

    // The hooks keep process-wide state; each case starts from none of it, also when the
    // cases run in one process.
    static void forget_earlier_tests() {
        widescreen_hook_state() = WidescreenHookState{};
        // Queues a frame of its own so that there is surely one to match. It is the newest, so
        // taking it empties the whole queue; a take without a match would leave older frames in
        // place.
        begin_widescreen_frame(kDrainList);
        take_widescreen_frame(kDrainList & 0x7FFFFFu); // drops every older frame too
        // Taking the counters also zeroes them, so the values are read here only to be thrown
        // away.
        uint32_t sprites = 0, shifted = 0;
        take_widescreen_counters(sprites, shifted);
        int32_t camera = 0, clamp = 0, need = 0;
        take_widescreen_camera_counters(camera, clamp, need);
    }

    uint8_t* rdram() { return ram.base(); }

    // Without the floor the frame is still queued, but it collects no sprite calls and camera_x is
    // ignored. With it, the camera is stored first because the floor hook copies it into the
    // frame.
    void begin_frame(bool floor, int32_t camera_x = 0) {
        kestrune_ws_frame_begin(rdram(), &ctx);
        if (floor) {
            ram.write32(kCameraX, static_cast<uint32_t>(camera_x));
            kestrune_ws_floor(rdram(), &ctx);
        }
    }

    // Fills the fields from offset 18 to the end of the 32-byte record. The vertical ones are
    // fixed, so each sprite covers rows 100 - 16 = 84 to 84 + 32 - 1 = 115, the top and bottom the
    // cases expect. Horizontally an unmirrored sprite covers x + x_offset up to width - 1 further
    // right.
    void put_sprite(uint32_t record, int16_t x, int16_t x_offset, uint16_t width, uint16_t flags = 0) {
        ram.write16(record + 18, static_cast<uint16_t>(x));
        ram.write16(record + 20, 100);
        ram.write16(record + 22, static_cast<uint16_t>(x_offset));
        ram.write16(record + 24, static_cast<uint16_t>(-16));
        ram.write16(record + 26, width);
        ram.write16(record + 28, 32);
        ram.write16(record + 30, flags);
    }

    // The record stores x in 16 bits, so the cast brings back the sign: 0xFFF6 reads as -10.
    int16_t sprite_x(uint32_t record) { return static_cast<int16_t>(ram.read16(record + 18)); }

    // One sprite dispatcher call: begin, the game's drawing (which moves the list
    // pointer by `commands` commands), end. Returns the x the game drew with.
    int16_t draw_sprite(uint32_t record, uint32_t commands = 4) {
        // The begin hook finds the record through register a0, which holds a sign-extended guest
        // address.
        ctx.r4 = sign_extended(record);
        kestrune_ws_sprite_begin(rdram(), &ctx);
        // Has to be read between the two hooks, since the end hook puts the original x back.
        const int16_t drawn_x = sprite_x(record);
        // A display-list command is 8 bytes, so the default of 4 moves the pointer by 32. The
        // pointer is not rewound, so the next call begins where this one ended.
        ram.write32(kListPointer, ram.read32(kListPointer) + commands * 8);
        kestrune_ws_sprite_end(rdram(), &ctx);
        return drawn_x;
    }

    // Matches on the low 23 bits, 0x101000 here. It still works after sprites have advanced the
    // write pointer, because a frame keeps the pointer it began with. The frame leaves the queue,
    // so a second call finds nothing.
    WidescreenFrame take_frame() { return take_widescreen_frame(kFrameList & 0x7FFFFFu); }

    test_support::TestRdram ram;
    // Zeroed at the start of each case, so registers a case does not set have a known value.
    recomp_context ctx{};
};

// Each input is one the hooks would act on when switched on: a sprite across the left edge, a set
// mode bit, and player positions -50 and 350 inside the side bands. An unchanged result therefore
// comes from the switch.
TEST_F(WidescreenHooks, SwitchedOffTheyRecordAndChangeNothing) {
    set_widescreen_enabled(false);
    put_sprite(kSprite, -10, 0, 32);
    ram.write32(kCameraX, static_cast<uint32_t>(-300));
    ram.write32(kObject + 44, kModeWord);
    ram.write16(kModeWord, 0x400);
    ctx.r4 = sign_extended(kSprite);
    ctx.r25 = sign_extended(static_cast<uint32_t>(-50));
    ctx.r15 = sign_extended(350);
    // Covers the whole sprite record, not just its x, so a write to another field shows up too.
    const std::vector<uint8_t> sprite_before = ram.read_bytes(kSprite, 32);
    const recomp_context ctx_before = ctx;

    const std::function<void()> hooks[] = {
        [&] { kestrune_ws_frame_begin(rdram(), &ctx); },
        [&] { kestrune_ws_floor(rdram(), &ctx); },
        [&] { EXPECT_FALSE(kestrune_ws_object(rdram(), sign_extended(kObject), kHudSite)); },
        [&] { EXPECT_FALSE(kestrune_ws_object(rdram(), sign_extended(kObject), kFlaggedObjectSite)); },
        [&] { kestrune_ws_player_cull(rdram(), &ctx, 0); },
        [&] { kestrune_ws_player_cull(rdram(), &ctx, 1); },
        [&] { kestrune_ws_player_cull(rdram(), &ctx, 2); },
        [&] { kestrune_ws_sprite_begin(rdram(), &ctx); },
        [&] { kestrune_ws_sprite_end(rdram(), &ctx); },
        [&] { kestrune_ws_caller(0x80050000u); },
    };
    // Compares after each hook instead of once at the end, so a change that a later hook undoes is
    // still caught and the message names the hook.
    for (size_t i = 0; i < std::size(hooks); i++) {
        hooks[i]();
        EXPECT_EQ(ram.read_bytes(kSprite, 32), sprite_before) << "hook " << i;
        EXPECT_EQ(std::memcmp(&ctx, &ctx_before, sizeof ctx), 0) << "hook " << i;
    }
    EXPECT_EQ(ram.read32(kListPointer), kFrameList);
    // A displayList of 0 is how the queue reports that no frame matched.
    EXPECT_EQ(take_frame().displayList, 0u) << "a frame was recorded";
    uint32_t sprites = 0, shifted = 0;
    EXPECT_EQ(take_widescreen_counters(sprites, shifted), 0u);
    EXPECT_EQ(sprites, 0u);
    EXPECT_EQ(shifted, 0u);
}

// The switch can change between the culling test and the restore. The restore must then still run,
// or the game would go on with the clamped 0 and 319 instead of its own -50 and 400.
TEST_F(WidescreenHooks, RestoreStillWorksAfterTheSwitchWentOff) {
    begin_frame(true);
    ctx.r25 = sign_extended(static_cast<uint32_t>(-50));
    ctx.r15 = sign_extended(400);
    kestrune_ws_player_cull(rdram(), &ctx, 0);
    kestrune_ws_player_cull(rdram(), &ctx, 1);
    EXPECT_EQ(ctx.r25, 0u);
    EXPECT_EQ(ctx.r15, 319u);

    set_widescreen_enabled(false);
    kestrune_ws_player_cull(rdram(), &ctx, 2);
    EXPECT_EQ(ctx.r25, sign_extended(static_cast<uint32_t>(-50)));
    EXPECT_EQ(ctx.r15, 400u);
}

TEST_F(WidescreenHooks, FrameBeginAndFloorRecordTheFrame) {
    begin_frame(true, -300);
    const WidescreenFrame floor = take_frame();
    EXPECT_EQ(floor.displayList, kFrameList);
    EXPECT_TRUE(floor.floorSeen);
    EXPECT_EQ(floor.cameraX, -300);
    EXPECT_EQ(floor.clamp, 0);

    // The camera word in guest memory still holds -300 from the first frame. The expected 0 shows
    // that a frame gets its camera from the floor hook only.
    begin_frame(false);
    const WidescreenFrame menu = take_frame();
    EXPECT_EQ(menu.displayList, kFrameList);
    EXPECT_FALSE(menu.floorSeen);
    EXPECT_EQ(menu.cameraX, 0);
}

// Goes through the hook with lists 0x2000 bytes apart, well beyond the 1 KiB within which a
// pointer matches a list. The frames are taken oldest first, since a take also drops everything
// older than its match.
TEST_F(WidescreenHooks, NineFramesLeaveTheNewestEight) {
    for (uint32_t i = 0; i < 9; i++) {
        ram.write32(kListPointer, 0x80100000u + i * 0x2000u);
        begin_frame(false);
    }
    EXPECT_EQ(take_widescreen_frame(0x100000u).displayList, 0u);
    EXPECT_EQ(take_widescreen_frame(0x102000u).displayList, 0x80102000u);
    EXPECT_EQ(take_widescreen_frame(0x110000u).displayList, 0x80110000u);
}

// Sprites at and beyond the screen edges: the x the game draws with during the call,
// the x left in the record afterwards, and the recorded call.
TEST_F(WidescreenHooks, SpritesAreShiftedForTheGameAndRestoredAfterwards) {
    // shift is what the hook adds to x for the duration of the call. left and right are the
    // inclusive edges before that shift.
    struct Case {
        const char* what;
        int16_t x;
        int16_t x_offset;
        uint16_t width;
        uint16_t flags;
        int32_t shift;
        int32_t left, right;
    };
    // Unmirrored edges follow x + x_offset: 100 - 8 = 92, and 92 + 32 - 1 = 123. Mirrored, the
    // offset and width run the other way: -60 - 8 = -68 is the right edge and -68 - 31 = -99 the
    // left. Point sprites have no width and shift once they are within 60 pixels of an edge. The
    // last case ends at -169, left of the margin at -118, so it stays.
    const Case cases[] = {
        {"inside", 100, -8, 32, 0, 0, 92, 123},
        {"across the left edge", -10, 0, 32, 0, m, -10, 21},
        {"across the right edge", 300, 0, 32, 0, -m, 300, 331},
        {"mirrored in the left band", -60, 8, 32, kSpriteMirrored, m, -99, -68},
        {"point sprite at 59", 59, 0, 0, kSpritePoint, m, 59, 59},
        {"point sprite at 60", 60, 0, 0, kSpritePoint, 0, 60, 60},
        {"point sprite at 259", 259, 0, 0, kSpritePoint, 0, 259, 259},
        {"point sprite at 260", 260, 0, 0, kSpritePoint, -m, 260, 260},
        {"beyond the widened screen", -200, 0, 32, 0, 0, -200, -169},
    };
    // All cases share one frame, so its sprite calls line up with the table by index.
    begin_frame(true, 40);
    for (const Case& c : cases) {
        put_sprite(kSprite, c.x, c.x_offset, c.width, c.flags);
        EXPECT_EQ(draw_sprite(kSprite), c.x + c.shift) << c.what;
        EXPECT_EQ(sprite_x(kSprite), c.x) << c.what << ": not restored";
    }
    const WidescreenFrame frame = take_frame();
    ASSERT_EQ(frame.spriteCalls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const SpriteCall& call = frame.spriteCalls[i];
        EXPECT_EQ(call.shift, cases[i].shift) << cases[i].what;
        EXPECT_EQ(call.left, cases[i].left) << cases[i].what;
        EXPECT_EQ(call.right, cases[i].right) << cases[i].what;
        EXPECT_EQ(call.top, 84) << cases[i].what;
        EXPECT_EQ(call.bottom, 115) << cases[i].what;
        EXPECT_EQ(call.flags, cases[i].flags) << cases[i].what;
        // Each call wrote 4 commands of 8 bytes, so call i covers the 32 bytes from i * 32. This
        // also shows that the ranges join without gaps.
        EXPECT_EQ(call.listBegin, kFrameList + i * 32) << cases[i].what;
        EXPECT_EQ(call.listEnd, kFrameList + i * 32 + 32) << cases[i].what;
    }
}

TEST_F(WidescreenHooks, ASpriteCallCarriesItsCallerAndObject) {
    kestrune_ws_caller(0x8004A010u); // taken whatever the switch
    begin_frame(true);
    put_sprite(kSprite, 50, 0, 16);
    // The object hook follows this pointer to the mode halfword, which the loop rewrites for each
    // case.
    ram.write32(kObject + 44, kModeWord);

    struct Case {
        uint32_t site;
        uint16_t mode;
        bool screen;
    };
    // 0xFBFF has every bit set except 0x400, which proves that no other bit makes an object screen
    // space. The HUD case uses mode 0 to show that its answer does not need the flag.
    const Case cases[] = {
        {kHudSite, 0, true},
        {kFlaggedObjectSite, 0x400, true},
        {kFlaggedObjectSite, 0xFBFF, false},
        {kPlayerSite, 0x400, false},
        {kSceneryObjectSite, 0x400, false},
    };
    for (const Case& c : cases) {
        ram.write16(kModeWord, c.mode);
        // The generated code passes the whole 64-bit register a0.
        EXPECT_EQ(kestrune_ws_object(rdram(), sign_extended(kObject), c.site), c.screen) << std::hex << c.site;
        // The sprite hooks are given no object; the call takes it, and its screen-space answer,
        // from the latest object hook.
        draw_sprite(kSprite);
    }
    kestrune_ws_caller(0x8004B020u);
    draw_sprite(kSprite);

    const WidescreenFrame frame = take_frame();
    ASSERT_EQ(frame.spriteCalls.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(frame.spriteCalls[i].caller, 0x8004A010u);
        // The object is recorded as the 32-bit guest address, without the sign extension it was
        // passed with.
        EXPECT_EQ(frame.spriteCalls[i].object, kObject);
        EXPECT_EQ(frame.spriteCalls[i].screenSpace, cases[i].screen) << i;
    }
    EXPECT_EQ(frame.spriteCalls.back().caller, 0x8004B020u);
}

// The same sprite in a floor frame would be drawn at -10 + 118 = 108, and both player positions
// lie in the side bands. Only the absent floor hook keeps them unchanged.
TEST_F(WidescreenHooks, FramesWithoutTheFloorRecordNoSpritesAndUncullNothing) {
    begin_frame(false);
    put_sprite(kSprite, -10, 0, 32);
    EXPECT_EQ(draw_sprite(kSprite), -10);
    ctx.r25 = sign_extended(static_cast<uint32_t>(-50));
    ctx.r15 = sign_extended(400);
    kestrune_ws_player_cull(rdram(), &ctx, 0);
    kestrune_ws_player_cull(rdram(), &ctx, 1);
    EXPECT_EQ(ctx.r25, sign_extended(static_cast<uint32_t>(-50)));
    EXPECT_EQ(ctx.r15, 400u);
    EXPECT_TRUE(take_frame().spriteCalls.empty());
    uint32_t sprites = 0, shifted = 0;
    EXPECT_EQ(take_widescreen_counters(sprites, shifted), 0u);
}

TEST_F(WidescreenHooks, PlayersInTheSideBandsPassTheCullingTest) {
    struct Case {
        int kind;
        uint64_t before;   // t9 for kind 0, t7 for kind 1
        uint64_t during;   // the register at the culling test
        bool moved;
    };
    // The left band runs from -118 to -1 and is moved to 0; the right band runs from 320 to 437
    // and is moved to 319. The rows take both ends of each band and the first value past them. In
    // the last row the low word 0x150 is 336, inside the right band despite the set upper half.
    const Case cases[] = {
        {0, sign_extended(static_cast<uint32_t>(-m)), 0, true},
        {0, sign_extended(static_cast<uint32_t>(-1)), 0, true},
        {0, sign_extended(static_cast<uint32_t>(-m - 1)), sign_extended(static_cast<uint32_t>(-m - 1)), false},
        {0, 0, 0, false},
        {0, 100, 100, false},
        {1, 320, 319, true},
        {1, 320 + m - 1, 319, true},
        {1, 320 + m, 320 + m, false},
        {1, 319, 319, false},
        {1, sign_extended(static_cast<uint32_t>(-5)), sign_extended(static_cast<uint32_t>(-5)), false},
        // Only the low word counts; the restored value is sign-extended.
        {1, 0x0000000100000150ull, 319, true},
    };
    begin_frame(true);
    uint32_t moved_count = 0;
    for (const Case& c : cases) {
        gpr& reg = c.kind == 0 ? ctx.r25 : ctx.r15;
        // Holds 0x1234 = 4660, a value outside both bands, to show that neither the cull of one
        // register nor the restore touches the other one.
        gpr& other = c.kind == 0 ? ctx.r15 : ctx.r25;
        reg = c.before;
        other = 0x1234;
        // Announces an object for every row, so each moved row stands for one un-culled player and
        // the total can be compared with moved_count.
        kestrune_ws_object(rdram(), sign_extended(kObject), kPlayerSite);
        kestrune_ws_player_cull(rdram(), &ctx, c.kind);
        EXPECT_EQ(reg, c.during) << "kind " << c.kind << " value " << static_cast<int64_t>(c.before);
        kestrune_ws_player_cull(rdram(), &ctx, 2);
        EXPECT_EQ(reg, sign_extended(static_cast<uint32_t>(c.before))) << "restore " << static_cast<int64_t>(c.before);
        EXPECT_EQ(other, 0x1234u);
        if (c.moved) moved_count++;
    }
    uint32_t sprites = 0, shifted = 0;
    // The return value is the number of un-culled players: five rows here, two on the left and
    // three on the right.
    EXPECT_EQ(take_widescreen_counters(sprites, shifted), moved_count);
}

TEST_F(WidescreenHooks, SpritesOfUnculledObjectsAreCounted) {
    begin_frame(true);
    // A player brought back from the left band: its sprites count, shifted or not.
    kestrune_ws_object(rdram(), sign_extended(kObject), kPlayerSite);
    ctx.r25 = sign_extended(static_cast<uint32_t>(-20));
    kestrune_ws_player_cull(rdram(), &ctx, 0);
    // Restoring the registers does not end the object's un-culled state: the sprites drawn after
    // it must still be counted.
    kestrune_ws_player_cull(rdram(), &ctx, 2);
    put_sprite(kSprite, 100, 0, 16);
    draw_sprite(kSprite); // fully inside: shift 0, still counted
    // Covers -20 to -5, wholly in the left band, so this one is shifted as well as counted.
    put_sprite(kSprite, -20, 0, 16);
    draw_sprite(kSprite);
    // The next object was not un-culled: its sprites do not count.
    kestrune_ws_object(rdram(), sign_extended(kObject + 0x100), kPlayerSite);
    draw_sprite(kSprite);

    uint32_t sprites = 0, shifted = 0;
    EXPECT_EQ(take_widescreen_counters(sprites, shifted), 1u);
    EXPECT_EQ(sprites, 2u);
    EXPECT_EQ(shifted, 1u);
    // The second take proves that reading the counters resets all three.
    EXPECT_EQ(take_widescreen_counters(sprites, shifted), 0u);
    EXPECT_EQ(sprites, 0u);
    EXPECT_EQ(shifted, 0u);
}

// Largest means by magnitude, with the sign kept: of 10, -20 and 15 the clamp keeps -20, and of
// -5, 3 and 4 the need keeps -5.
TEST_F(WidescreenHooks, CameraCountersKeepTheLargestClampAndNeedUntilTaken) {
    record_widescreen_camera_counters(300, 10, -5);
    record_widescreen_camera_counters(-310, -20, 3);
    record_widescreen_camera_counters(320, 15, 4);
    int32_t camera = 0, clamp = 0, need = 0;
    take_widescreen_camera_counters(camera, clamp, need);
    EXPECT_EQ(camera, 320);
    EXPECT_EQ(clamp, -20);
    EXPECT_EQ(need, -5);
    take_widescreen_camera_counters(camera, clamp, need);
    EXPECT_EQ(camera, 320); // the camera stays
    EXPECT_EQ(clamp, 0);
    EXPECT_EQ(need, 0);
}

// Guest registers and guest memory supply the record addresses: a record that does not
// lie inside the game's 8 MiB RDRAM is not read, not written and records nothing.
TEST_F(WidescreenHooks, SpriteRecordsOutsideTheGameRdramAreLeftAlone) {
    struct Case {
        uint32_t record;
        bool used;
    };
    // The whole 32-byte record has to fit: 0x7FFFE0 + 32 is exactly 0x800000, while 0x7FFFF0 + 32
    // ends 16 bytes beyond. The uncached address is accepted because it names RDRAM offset
    // 0x300000.
    const Case cases[] = {
        {0x807FFFE0u, true},  // the last whole record
        {0x807FFFF0u, false}, // runs past the end
        {0x80C00000u, false}, // the rewritten display list
        {0x9FFFFFE0u, false}, // the top of the address window
        {0xA0300000u, true},  // uncached RDRAM
    };
    begin_frame(true);
    for (const Case& c : cases) {
        // The record is written even where the hooks must not look, so a hook that followed the
        // address would find a sprite to shift and the x would become 108.
        put_sprite(c.record, -10, 0, 16);
        EXPECT_EQ(draw_sprite(c.record), c.used ? -10 + m : -10) << std::hex << c.record;
        EXPECT_EQ(sprite_x(c.record), -10);
    }
    const WidescreenFrame frame = take_frame();
    size_t used = 0;
    for (const Case& c : cases) used += c.used;
    EXPECT_EQ(frame.spriteCalls.size(), used);
}

TEST_F(WidescreenHooks, ObjectModeWordsOutsideTheGameRdramReadAsWorldSpace) {
    struct Case {
        uint32_t object;
        uint32_t mode_word; // where the object's word at +44 points
        bool screen;
    };
    // The limits are exact for both reads. A halfword at 0x7FFFFE ends at 0x800000 and counts. For
    // the pointer word, 0x807FFFD0 + 44 = 0x807FFFFC is the last whole word, and an object 4 bytes
    // higher puts it at 0x80800000.
    const Case cases[] = {
        {kObject, 0x807FFFFEu, true},  // last halfword of RDRAM
        {kObject, 0x80800000u, false}, // just beyond
        {kObject, 0x80C00000u, false},
        {kObject, 0xFFFFFFFEu, false},
        {0x807FFFD0u, 0x80220000u, true},  // the pointer word is the last word of RDRAM
        {0x807FFFD4u, 0x80220000u, false}, // the pointer word lies beyond
    };
    // No frame is begun here: the object hook answers without one.
    for (const Case& c : cases) {
        const uint32_t pointer = c.object + 44;
        // Stores the pointer only where the word fits inside the 8 MiB.
        if ((pointer & 0x1FFFFFFFu) + 4 <= 0x800000u) ram.write32(pointer, c.mode_word);
        // Sets the flag at the target even when that lies outside RDRAM. A false answer for those
        // targets then comes from the range check and not from a missing flag.
        ram.write16(c.mode_word & 0x1FFFFFFFu, 0x400);
        EXPECT_EQ(kestrune_ws_object(rdram(), sign_extended(c.object), kFlaggedObjectSite), c.screen)
            << std::hex << c.object << " -> " << c.mode_word;
    }
}

} // namespace
