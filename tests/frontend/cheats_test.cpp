/*
 * Checks the cheat code against simulated console memory: which ids end up enabled, what is
 * applied at matchup, and what happens on a poll during a match. The fixture loads a function
 * table whose one entry is code_handler, so calls the cheat code makes into the game land there
 * and are noted in the shared calls list. The enabled set and the flag log belong to the cheat
 * code and outlive a test, so SetUp clears them together with the list before the test body runs.
 */
#include "frontend/src/input/cheats.h"

#include "guestos/src/function_table.h"
#include "tests/support/test_rdram.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t human_mask = 0x800A6EAEu;
constexpr uint32_t game_mode = 0x800A71C4u;
constexpr uint32_t code_slots = 0x800A7738u;
// The flags are consecutive 16-bit values and are logged in address order. The last one is at
// offset 42, index 21, which makes 22 of them.
constexpr uint32_t flags = 0x800A6EB4u;
constexpr uint32_t fire_streak = 0x800A712Au;
constexpr uint32_t fire_state = 0x800A712Cu;

// What the handler saw at the moment of the call. The code has to be read then, because the test
// expects the slot to hold its earlier value again once matchup is over.
struct HandlerCall {
    uint64_t a0;
    uint64_t sp;
    uint16_t code;
    bool odd_float_in_own_record;
};

std::vector<HandlerCall> calls;
// The handler's signature has no room for the fixture, so it reaches the test's memory through
// this pointer. SetUp sets it, and it is valid only as long as that fixture lives.
test_support::TestRdram* memory = nullptr;

// Stands in for the game's matchup-code handler: notes what it was called with and
// writes a single-precision odd register, as recompiled code does through f_odd.
void code_handler(uint8_t*, recomp_context* ctx) {
    const auto* begin = reinterpret_cast<const uint8_t*>(ctx);
    const auto* odd = reinterpret_cast<const uint8_t*>(ctx->f_odd);
    // f_odd is an address inside a context. A plain copy of the context would still point into the
    // caller's registers, and this check finds that; the whole 4-byte word must fit inside the
    // record.
    const bool inside = odd >= begin && odd + 4 <= begin + sizeof(recomp_context);
    const uint32_t player = static_cast<uint32_t>(ctx->r4);
    // A slot is 2 bytes wide and the player number counts from 0, so player 2 reads from
    // code_slots + 4.
    calls.push_back({ctx->r4, ctx->r29, memory->read16(code_slots + 2 * player), inside});
    if (inside) *ctx->f_odd = 0x3F800000u;
    // A changed result register would show up in the caller's context if the handler ran on that
    // instead of on a copy.
    ctx->r2 = 0xDEAD;
}

class Cheats : public ::testing::Test {
protected:
    void SetUp() override {
        static const GameModuleFunction rows[] = {{code_handler, 0, 0}};
        static const GameModuleSection sections[] = {{0, 0x80048F70u, 0, 0, rows, 1, {}}};
        GameModuleApi api{};
        api.sections = sections;
        api.section_count = 1;
        guestos::load_function_table(api);
        memory = &rdram;
        calls.clear();
        reset_cheat_flag_log();
        testing::internal::CaptureStderr();
        // Empties the set an earlier test may have left; the capture around it keeps its messages
        // out of the test output.
        set_enabled_cheats({});
        testing::internal::GetCapturedStderr();
    }

    std::string enable(const std::set<std::string>& ids) {
        testing::internal::CaptureStderr();
        set_enabled_cheats(ids);
        return testing::internal::GetCapturedStderr();
    }

    std::string matchup(recomp_context& ctx) {
        testing::internal::CaptureStderr();
        kestrune_cheats_matchup(rdram.base(), &ctx);
        return testing::internal::GetCapturedStderr();
    }

    // Builds a context for either floating-point layout. With FR set, odd registers are separate
    // and f_odd points at the low word of f1; without it, they are the high halves of the even
    // ones, so it points into f0. The status bit 0x04000000, the mode field and the pointer must
    // agree.
    static recomp_context caller_context(bool fr) {
        recomp_context ctx{};
        ctx.r29 = 0x801FFF00u;
        ctx.r4 = 0x1234;
        ctx.status_reg = fr ? 0x0400FF01u : 0xFF01u;
        ctx.mips3_float_mode = fr ? 1 : 0;
        ctx.f_odd = fr ? &ctx.f1.u32l : &ctx.f0.u32h;
        return ctx;
    }

    test_support::TestRdram rdram;
};

// Dropped ids are not mentioned: the log names just the ids that remain, in the set's alphabetical
// order, and is empty when none do.
TEST_F(Cheats, EnabledSetDropsUnavailableAndUnknownIdsAndBigHeadGivesWay) {
    struct Case {
        std::set<std::string> ids;
        std::set<std::string> enabled;
        const char* log;
    };
    const Case cases[] = {
        {{"tournament", "max_speed", "max_block", "fast_passing"}, {}, ""},
        {{"big_head", "huge_head"}, {"huge_head"}, "CHEATS enabled: huge_head\n"},
        {{"no_such_cheat", "baby_mode"}, {"baby_mode"}, "CHEATS enabled: baby_mode\n"},
        {{"rooftop", "always_on_fire", "aba_ball"}, {"aba_ball", "always_on_fire", "rooftop"},
         "CHEATS enabled: aba_ball always_on_fire rooftop\n"},
        {{"no_such_cheat"}, {}, ""},
    };
    // The cases share one enabled set, so they also show that a call replaces the earlier choice
    // instead of adding to it.
    for (const Case& c : cases) {
        EXPECT_EQ(enable(c.ids), c.log);
        EXPECT_EQ(enabled_cheats(), c.enabled);
    }
    ASSERT_EQ(cheat_table().size(), 22u);
    EXPECT_STREQ(cheat_table().front().id, "unlimited_turbo");
    EXPECT_STREQ(cheat_table().back().id, "always_on_fire");
    EXPECT_EQ(cheat_table().back().section, 1);
}

TEST_F(Cheats, MatchupCodesRunForEachHumanPlayerOnACopyOfTheContext) {
    enable({"baby_mode", "no_music"});
    // 0x5 is binary 0101, so players 0 and 2 are human and the slots at offsets 0 and 4 are used.
    rdram.write16(human_mask, 0x5);
    rdram.write16(code_slots + 0, 0x1111);
    rdram.write16(code_slots + 4, 0x3333);
    for (bool fr : {false, true}) {
        calls.clear();
        recomp_context ctx = caller_context(fr);
        // Distinct patterns in both registers make a stray write visible in either layout: without
        // FR it would hit the high half of f0, with FR the low word of f1.
        ctx.f0.u64 = 0x0123456789ABCDEFull;
        ctx.f1.u64 = 0x1122334455667788ull;
        recomp_context before;
        // A byte copy keeps padding and the f_odd pointer as they are, which the memcmp after the
        // matchup depends on.
        std::memcpy(&before, &ctx, sizeof ctx);
        const std::string log = matchup(ctx);

        // Table order: baby_mode (0x0025) before no_music (0x0048), per player.
        ASSERT_EQ(calls.size(), 4u);
        const uint64_t expected_a0[] = {0, 0, 2, 2};
        const uint16_t expected_code[] = {0x0025, 0x0048, 0x0025, 0x0048};
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].a0, expected_a0[i]) << i;
            EXPECT_EQ(calls[i].code, expected_code[i]) << i;
            // The handler gets a stack pointer 0x100 below the caller's, here 0x801FFE00.
            EXPECT_EQ(calls[i].sp, 0x801FFF00u - 0x100) << i;
            EXPECT_TRUE(calls[i].odd_float_in_own_record) << "FR=" << fr << " call " << i;
        }
        EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0) << "the caller's registers changed, FR=" << fr;
        // The codes are in the slots only for the calls; afterwards the values from before are
        // back.
        EXPECT_EQ(rdram.read16(code_slots + 0), 0x1111);
        EXPECT_EQ(rdram.read16(code_slots + 4), 0x3333);
        // Finding the text at position 0 makes this a test of how the log begins.
        EXPECT_EQ(log.rfind("CHEATS applied at matchup: players=5 flags", 0), 0u) << log;
    }
}

TEST_F(Cheats, FlagCheatsSetThePlayersBits) {
    enable({"huge_head", "shot_percentage", "no_tag_arrow", "no_drift", "no_cpu_assist", "aba_ball", "rooftop"});
    rdram.write16(human_mask, 0xA);           // players 2 and 4
    rdram.write16(flags + 0, 0x000F);         // big-head mask: the humans' bits give way
    rdram.write16(flags + 4, 0x0001);
    recomp_context ctx = caller_context(false);
    const std::string log = matchup(ctx);
    EXPECT_TRUE(calls.empty());
    // 0x000F without the human bits 0x000A leaves 0x0005. In the next mask but one, 0x0001 joined
    // with 0x000A gives 0x000B, so bits of other players survive.
    EXPECT_EQ(rdram.read16(flags + 0), 0x0005);
    EXPECT_EQ(rdram.read16(flags + 2), 0x000A);
    EXPECT_EQ(rdram.read16(flags + 4), 0x000B);
    EXPECT_EQ(rdram.read16(flags + 6), 0x000A);
    EXPECT_EQ(rdram.read16(flags + 8), 0x000A);
    // These three are plain switches holding 1, not player masks.
    EXPECT_EQ(rdram.read16(flags + 10), 1);
    EXPECT_EQ(rdram.read16(flags + 12), 1);
    EXPECT_EQ(rdram.read16(flags + 14), 1);
    EXPECT_EQ(log,
              "CHEATS applied at matchup: players=A flags 0005 000A 000B 000A 000A 0001 0001 0001 0000 0000 0000 "
              "0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000\n");

    // Memory still holds the results from above. For player bit 0x2 the two head masks trade
    // places: 0x0005 becomes 0x0007 and 0x000A becomes 0x0008.
    enable({"big_head"});
    rdram.write16(human_mask, 0x2);
    matchup(ctx);
    EXPECT_EQ(rdram.read16(flags + 0), 0x0007);
    EXPECT_EQ(rdram.read16(flags + 2), 0x0008);
}

TEST_F(Cheats, NothingEnabledDoesNothing) {
    // With four human players set, the silence must come from the empty cheat set.
    rdram.write16(human_mask, 0xF);
    recomp_context ctx = caller_context(false);
    EXPECT_EQ(matchup(ctx), "");
    EXPECT_TRUE(calls.empty());
}

TEST_F(Cheats, FlagLogOnTheFirstMatchPollAndOnChanges) {
    auto poll = [&] {
        testing::internal::CaptureStderr();
        cheats_on_poll(rdram.base());
        return testing::internal::GetCapturedStderr();
    };
    // Mode 2 is not a match, so this poll logs nothing, and the first poll in mode 3 still carries
    // number 0.
    rdram.write16(game_mode, 2);
    EXPECT_EQ(poll(), "");
    rdram.write16(game_mode, 3);
    EXPECT_EQ(poll(), "CHEATFLAGS poll=0 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 0000 "
                      "0000 0000 0000 0000 0000 0000 0000\n");
    EXPECT_EQ(poll(), "");
    // Changes the last flag, which is why the new line must end in BEEF. The poll after it sees
    // the same values and stays quiet.
    rdram.write16(flags + 42, 0xBEEF);
    EXPECT_NE(poll().find(" BEEF\n"), std::string::npos);
    EXPECT_EQ(poll(), "");
}

TEST_F(Cheats, AlwaysOnFireHoldsTheStreak) {
    enable({"always_on_fire"});
    rdram.write16(game_mode, 3);
    rdram.write16(human_mask, 0x1);
    testing::internal::CaptureStderr();
    // A streak of 3 or 4 is kept and the other values tried, below and above, become 4. The state
    // starts at 0x77 each time so that its clearing can be seen.
    for (const auto& [streak, after] : {std::pair<int16_t, int16_t>{3, 3}, {4, 4}, {0, 4}, {5, 4}, {-1, 4}}) {
        rdram.write16(fire_streak, static_cast<uint16_t>(streak));
        rdram.write16(fire_state, 0x77);
        cheats_on_poll(rdram.base());
        EXPECT_EQ(static_cast<int16_t>(rdram.read16(fire_streak)), after) << streak;
        EXPECT_EQ(rdram.read16(fire_state), 0) << streak;
    }
    // Player 1 not human, or not in a match: left alone.
    for (const auto& [mode, humans] : {std::pair<uint16_t, uint16_t>{3, 0x2}, {2, 0x1}}) {
        rdram.write16(game_mode, mode);
        rdram.write16(human_mask, humans);
        rdram.write16(fire_streak, 0);
        rdram.write16(fire_state, 0x77);
        cheats_on_poll(rdram.base());
        EXPECT_EQ(rdram.read16(fire_streak), 0);
        EXPECT_EQ(rdram.read16(fire_state), 0x77);
    }
    testing::internal::GetCapturedStderr();
}

} // namespace
