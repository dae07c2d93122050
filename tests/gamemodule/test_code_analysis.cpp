/*
 * Runs the game code analysis over small MIPS images written by hand. The first tests take its
 * building blocks one by one: decoding instructions, reading words by address, finding where a
 * function ends and what follows it. The later ones pass whole images to analyse_game_code and
 * compare the function starts, jump table words and pointer targets it returns. ImageBuilder holds
 * the bytes and CodeWriter lays instructions down from an address onwards. Many cases count on
 * untouched words being zero, since zeros serve as padding and end the tables.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "gamemodule/code_analysis.h"
#include "gamemodule/mips_instructions.h"
#include "gamemodule/rom_words.h"
#include "synthetic_image.h"

using namespace gamemodule;
using namespace synth;

namespace {

CodeAnalysis analyse(const ImageBuilder& image) { return analyse_game_code(image.bytes); }

// call_targets holds more than the targets of calls: functions found behind another function's end
// or through a pointer are in it too.
bool has_start(const CodeAnalysis& a, uint32_t address) { return a.call_targets.count(address) != 0; }

}  // namespace

// Three questions are asked of each word, and they are independent: j, jal and jr have a delay
// slot but are not branches, and of these only jalr counts as an indirect call.
TEST(MipsInstructions, ClassesAndTargets) {
    struct Case {
        const char* what;
        uint32_t word;
        bool branch, delay_slot, jalr;
    };
    const uint32_t pc = 0x80001000;
    // The near misses matter as much as the branches. REGIMM uses rt to pick the operation, and 4
    // and 20 lie just past the branch groups 0 to 3 and 16 to 19; COP1 is a branch with rs 8, not
    // with rs 9.
    const Case cases[] = {
        {"beq", mips::beq(pc, 1, 2, pc + 0x20), true, true, false},
        {"bgtz", mips::i_type(7, 3, 0, 4), true, true, false},
        {"beql", mips::beql(pc, 1, 2, pc), true, true, false},
        {"bgtzl", mips::i_type(23, 3, 0, 4), true, true, false},
        {"bltz", mips::bltz(pc, 4, pc - 8), true, true, false},
        {"bgezl", mips::i_type(1, 4, 3, 2), true, true, false},
        {"bgezal", mips::bgezal(pc, 4, pc + 8), true, true, false},
        {"bltzall", mips::i_type(1, 4, 19, 2), true, true, false},
        {"regimm rt 4 (not a branch)", mips::i_type(1, 4, 4, 2), false, false, false},
        {"regimm rt 20 (not a branch)", mips::i_type(1, 4, 20, 2), false, false, false},
        {"bc1t", mips::bc1t(pc, pc + 16), true, true, false},
        {"cop1 rs 9 (not a branch)", mips::i_type(17, 9, 1, 2), false, false, false},
        {"j", mips::j(0x80001234), false, true, false},
        {"jal", mips::jal(0x80001234), false, true, false},
        {"jr t6", mips::jr(reg::t6), false, true, false},
        {"jr ra", mips::jr_ra, false, true, false},
        {"jalr t9", mips::jalr(reg::t9), false, true, true},
        {"addiu", mips::addiu(reg::sp, reg::sp, -8), false, false, false},
        {"nop", 0, false, false, false},
    };
    for (const Case& c : cases) {
        uint32_t target = 0;
        EXPECT_EQ(branch_target(pc, c.word, target), c.branch) << c.what;
        EXPECT_EQ(has_delay_slot(c.word), c.delay_slot) << c.what;
        EXPECT_EQ(is_jalr(c.word), c.jalr) << c.what;
    }
    uint32_t target = 0;
    // Offsets are signed and count words from pc + 4. A target of pc - 8 is therefore stored as -3
    // and the self loop as -1, so both fail if the 16 bits are not sign extended.
    ASSERT_TRUE(branch_target(pc, mips::bltz(pc, 4, pc - 8), target));
    EXPECT_EQ(target, pc - 8);
    ASSERT_TRUE(branch_target(pc, mips::self_loop, target));
    EXPECT_EQ(target, pc);
    // The region bits come from pc + 4, so a jump in the last word of a region lands in the next.
    EXPECT_EQ(jal_target(0x80001000, mips::jal(0x80048E60)), 0x80048E60u);
    EXPECT_EQ(jal_target(0x8FFFFFFC, mips::jal(0x00000010)), 0x90000010u);
}

// Words outside the image read as zero instead of failing, so callers may probe an address without
// checking it first.
TEST(RomWords, BigEndianInsideTheImageOnly) {
    ImageBuilder image(min_rom_size);
    image.put(0x80000400, 0x11223344);
    // This word takes up the last four bytes, 0x800A387C to 0x800A387F, so the next address,
    // 0x800A3880, is already outside.
    image.put(0x800A387C, 0xAABBCCDD);  // the section's last word is the image's last word
    EXPECT_EQ(read_rom_word(image.bytes, 0x80000400), 0x11223344u);
    EXPECT_EQ(read_rom_word(image.bytes, 0x800A387C), 0xAABBCCDDu);
    EXPECT_EQ(read_rom_word(image.bytes, 0x800A3880), 0u);
    EXPECT_EQ(read_rom_word(image.bytes, 0x800A387E), 0u);  // half of it outside
    // Below the section the offset wraps instead of reaching the header.
    EXPECT_EQ(read_rom_word(image.bytes, 0x800003FC), 0u);
    EXPECT_EQ(read_rom_word(image.bytes, 0x7FFFF000), 0u);
    EXPECT_EQ(read_rom_word(image.bytes, 0), 0u);
}

// Tells whether an address lies right behind a return, allowing for zero padding between the two.
// The three pieces of code are 0x100 bytes apart, too far for the backward search from one to
// reach another.
TEST(FollowsFunctionEnd, ReturnBehindUpToFifteenZeroWords) {
    ImageBuilder image(min_rom_size);
    CodeWriter(image, 0x80001000).word(mips::addiu(reg::v0, reg::zero, 1)).ret();  // ret at 0x80001004
    CodeWriter(image, 0x80001100).ret(mips::addiu(reg::sp, reg::sp, 8));             // non-zero delay slot
    CodeWriter(image, 0x80001200).word(mips::jr(reg::t6)).nop();                     // not a return

    // Nothing comes before the first address of the section, yet it counts as a place where a
    // function may start.
    EXPECT_TRUE(follows_function_end(image.bytes, 0x80000400));
    // A zero delay slot counts among the skipped words; the return is then the word before.
    EXPECT_TRUE(follows_function_end(image.bytes, 0x8000100C));
    // Here sixteen zero words precede the address: fifteen of padding and the delay slot at
    // 0x80001008. One more word of padding is too much.
    EXPECT_TRUE(follows_function_end(image.bytes, 0x8000100C + 15 * 4));
    EXPECT_FALSE(follows_function_end(image.bytes, 0x8000100C + 16 * 4));
    EXPECT_TRUE(follows_function_end(image.bytes, 0x80001108));
    // With a non-zero delay slot at 0x80001104 the limit is exactly fifteen zero words, 0x80001108
    // to 0x80001140.
    EXPECT_TRUE(follows_function_end(image.bytes, 0x80001108 + 15 * 4));
    EXPECT_FALSE(follows_function_end(image.bytes, 0x80001108 + 16 * 4));
    // Only jr ra is a return; a jump through t6 is followed by the same zeros but ends nothing
    // here.
    EXPECT_FALSE(follows_function_end(image.bytes, 0x80001208));
}

// The end is the address behind the delay slot of the instruction that leaves the function. A
// return counts only when no earlier forward branch leads past it.
TEST(FunctionEnd, ReturnsJumpsAndForwardBranches) {
    struct Case {
        const char* what;
        void (*write)(ImageBuilder&);
        uint32_t limit;
        uint32_t expected;
    };
    // The writers below repeat this address as a literal, so the two have to be changed together.
    const uint32_t s = 0x80002000;
    // For j the target decides. With the jump at 0x80002004, a target from the start 0x80002000 up
    // to its delay slot 0x80002008 is a loop and the scan goes on, while 0x8000200C already
    // leaves. The limit stops the scan but not the result: a return in the last word before
    // 0x80002008 still ends at 0x8000200C, because its delay slot is counted.
    const Case cases[] = {
        {"plain return", [](ImageBuilder& i) { CodeWriter(i, 0x80002000).prologue(8).epilogue(8); }, 0x80003000,
         0x80002014},
        {"return jumped over by a forward branch",
         [](ImageBuilder& i) {
             // The branch at 0x80002000 goes to 0x80002010, past the return at 0x80002008, so that
             // one is skipped. The return at 0x80002014 ends the function, and with its delay slot
             // the end is 0x8000201C.
             CodeWriter(i, 0x80002000).beq(reg::a0, reg::zero, 0x80002010).ret().word(1).ret();
         },
         0x80003000, 0x8000201C},
        {"return exactly at the branch target ends",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).beq(reg::a0, reg::zero, 0x80002008).ret(); }, 0x80003000,
         0x80002010},
        {"jump out of the function",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).j(0x80004000); }, 0x80003000, 0x8000200C},
        {"jump back into the function is a loop",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).j(0x80002000).ret(); }, 0x80003000, 0x80002014},
        {"jump to its own delay slot is a loop",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).j(0x80002008).ret(); }, 0x80003000, 0x80002014},
        {"jump past its delay slot leaves",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).j(0x8000200C).ret(); }, 0x80003000, 0x8000200C},
        {"self loop", [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).word(mips::self_loop).nop(); },
         0x80003000, 0x8000200C},
        {"no end before the limit", [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).word(2); }, 0x80002040,
         0x80002040},
        {"return in the last word before the limit",
         [](ImageBuilder& i) { CodeWriter(i, 0x80002000).word(1).word(mips::jr_ra); }, 0x80002008, 0x8000200C},
        {"start at the limit", [](ImageBuilder& i) { CodeWriter(i, 0x80002000).ret(); }, 0x80002000, 0x80002000},
    };
    for (const Case& c : cases) {
        // A fresh image for each case keeps a longer function written earlier from leaving words
        // behind.
        ImageBuilder image(min_rom_size);
        c.write(image);
        EXPECT_EQ(function_end(image.bytes, s, c.limit), c.expected) << c.what;
    }
}

// Ranges are half open: 0x80001100 ends the first and belongs to the second. Below the first
// start, or with no list at all, there is no answer.
TEST(ContainingFunctionStart, GreatestStartNotAbove) {
    std::vector<FunctionRange> list{{0x80001000, 0x80001100}, {0x80001100, 0x800780B0}};
    EXPECT_EQ(containing_function_start(list, 0x80001000), 0x80001000u);
    EXPECT_EQ(containing_function_start(list, 0x800010FC), 0x80001000u);
    EXPECT_EQ(containing_function_start(list, 0x80001100), 0x80001100u);
    EXPECT_EQ(containing_function_start(list, 0x80000FFC), std::nullopt);
    EXPECT_EQ(containing_function_start({}, 0x80001000), std::nullopt);
}

TEST(CodeAnalysis, CallsOnlyIntoTheCodeRegion) {
    ImageBuilder image(min_rom_size);
    CodeWriter w(image, 0x80001000);
    // The two bad targets lie on either side of the code: 0x80080000 above it and 0x80000100 below
    // the section's first address.
    w.prologue(0x18).jal(0x80003000).jal(0x80080000).jal(0x80000100).epilogue(0x18);
    CodeWriter(image, 0x80003000).leaf();
    CodeAnalysis a = analyse(image);
    EXPECT_TRUE(has_start(a, 0x80003000));
    EXPECT_FALSE(has_start(a, 0x80080000));
    EXPECT_FALSE(has_start(a, 0x80000100));
}

TEST(CodeAnalysis, JumpTables) {
    // lui at, 0x8008; (addu); lw t6, -0x7E00(at); jr t6  -> table at 0x80078200
    auto table_jump = [](ImageBuilder& image, uint32_t at, uint32_t reg_jr) {
        // The LUI gives 0x80080000 and the LW's offset takes off 0x7E00, which makes 0x80078200.
        // The ADDU that adds the index sits between them and must not hide the LUI.
        CodeWriter(image, at)
            .word(mips::lui(reg::at, 0x8008))
            .word(mips::addu(reg::at, reg::at, reg::t7))
            .word(mips::lw(reg_jr, -0x7E00, reg::at))
            .word(mips::jr(reg_jr))
            .nop();
    };
    {
        SCOPED_TRACE("a table ends at the first entry 0x4000 or more away");
        ImageBuilder image(min_rom_size);
        table_jump(image, 0x80010000, reg::t6);  // jr at 0x8001000C
        image.put(0x80078200, 0x80010020);
        image.put(0x80078204, 0x8000C010);  // 0x3FFC below the jump: still in
        image.put(0x80078208, 0x8001400C);  // exactly 0x4000 above: out
        // This entry would fit by its distance, but the table has already ended one word earlier,
        // so it is not counted.
        image.put(0x8007820C, 0x80010024);
        CodeAnalysis a = analyse(image);
        EXPECT_EQ(a.jump_table_words, (std::set<uint32_t>{0x80078200, 0x80078204}));
    }
    {
        SCOPED_TRACE("jr ra is never a table jump");
        ImageBuilder image(min_rom_size);
        // A function's epilogue also loads ra and jumps to it, so the same pattern with ra has to
        // be left out.
        table_jump(image, 0x80010000, reg::ra);
        image.put(0x80078200, 0x80010020);
        EXPECT_TRUE(analyse(image).jump_table_words.empty());
    }
    {
        SCOPED_TRACE("only the nearest LW counts, and its base needs a LUI within eleven words");
        ImageBuilder image(min_rom_size);
        CodeWriter w(image, 0x80010000);
        w.word(mips::lui(reg::at, 0x8008)).word(mips::lw(reg::t6, -0x7E00, reg::at));  // farther LW, with LUI
        // The search stops at this LW. It must not go on to the farther one, although that would
        // lead to a valid table at 0x80078200.
        w.word(mips::lw(reg::t6, 0, reg::t7));                                           // nearest LW, no LUI for t7
        w.word(mips::jr(reg::t6)).nop();
        image.put(0x80078200, 0x80010020);
        EXPECT_TRUE(analyse(image).jump_table_words.empty());
    }
    // With a gap of 10 the LW at 0x80010004 is eleven words before the jump at 0x80010030, the
    // farthest allowed. The LUI is then twelve words before the jump, so its own distance is
    // measured from the LW.
    for (int gap : {10, 11}) {
        SCOPED_TRACE("the LW must lie within eleven words of the jump");
        ImageBuilder image(min_rom_size);
        CodeWriter w(image, 0x80010000);
        w.word(mips::lui(reg::at, 0x8008)).word(mips::lw(reg::t6, -0x7E00, reg::at));
        for (int i = 0; i < gap; ++i) w.word(mips::addiu(reg::t1, reg::t1, 1));
        w.word(mips::jr(reg::t6)).nop();  // the LW lies gap + 1 words back
        image.put(0x80078200, 0x80010020);
        EXPECT_EQ(analyse(image).jump_table_words.size(), gap == 10 ? 1u : 0u) << gap;
    }
    {
        // The address works out as 0x80010000 + 0x0100, which lies among the code. Its entry is a
        // fine target, so only the table's place rules it out.
        SCOPED_TRACE("a table outside the data region is ignored");
        ImageBuilder image(min_rom_size);
        CodeWriter(image, 0x80010000)
            .word(mips::lui(reg::at, 0x8001))
            .word(mips::lw(reg::t6, 0x0100, reg::at))
            .word(mips::jr(reg::t6))
            .nop();
        image.put(0x80010100, 0x80010020);
        EXPECT_TRUE(analyse(image).jump_table_words.empty());
    }
}

// A data word counts as a function pointer when it is aligned, points at a non-zero word, and that
// place is either called or right behind a return. Words that belong to a jump table are left out,
// as their targets are places inside a function.
TEST(CodeAnalysis, DataPointersSkipJumpTableWords) {
    ImageBuilder image(min_rom_size);
    CodeWriter w(image, 0x80010000);
    w.prologue(0x18).jal(0x80010100).epilogue(0x18);
    CodeWriter(image, 0x80010100).leaf();  // a called function
    CodeWriter(image, 0x80010200).ret();   // a return, then a function 16 bytes on
    CodeWriter(image, 0x80010210).leaf();
    CodeWriter(image, 0x80010300).leaf();  // neither called nor behind a return
    CodeWriter(image, 0x80010400)
        .word(mips::lui(reg::at, 0x8008))
        .word(mips::lw(reg::t6, -0x7E00, reg::at))
        .word(mips::jr(reg::t6))
        .nop();
    // The jump at 0x80010408 reads its table here. The zero word that follows ends the table, so
    // the plain data from 0x80078300 on is not part of it.
    image.put(0x80078200, 0x80010100);  // table word equal to a function start
    image.put(0x80078300, 0x80010100);  // plain data words
    image.put(0x80078304, 0x80010210);
    // Nothing vouches for this target: no call reaches it, and the code before it ends more than
    // sixteen words back.
    image.put(0x80078308, 0x80010300);
    image.put(0x8007830C, 0x80010102);  // unaligned
    image.put(0x80078310, 0x80010230);  // zero word there
    CodeAnalysis a = analyse(image);
    EXPECT_EQ(a.jump_table_words, (std::set<uint32_t>{0x80078200}));
    EXPECT_EQ(a.pointer_targets, (std::set<uint32_t>{0x80010100, 0x80010210}));

    // Now only the jump table word names 0x80010100. The function is still called, but it is no
    // longer a pointer target.
    image.put(0x80078300, 0);
    EXPECT_EQ(analyse(image).pointer_targets, (std::set<uint32_t>{0x80010210}));
}

TEST(CodeAnalysis, PointersBuiltByLuiAddiuKeepStaleUpperHalves) {
    ImageBuilder image(min_rom_size);
    // The only LUI for a1 in the image. It sets the upper half 0x8001 that the functions further
    // down rely on.
    CodeWriter(image, 0x80010000).word(mips::lui(reg::a1, 0x8001)).ret();
    CodeWriter(image, 0x80010100).ret();
    CodeWriter(image, 0x80010110).leaf();  // right behind a return
    CodeWriter(image, 0x80010200).leaf();  // behind nothing, never called
    // Later functions add to a1 without a LUI of their own: the value from above still counts,
    // and an ADDIU does not change the upper half of its own target register.
    CodeWriter(image, 0x80020000)
        .word(mips::addiu(reg::a1, reg::a1, 0x0300))
        .word(mips::addiu(reg::a2, reg::a1, 0x0110))
        .ret();
    // This makes 0x80010200, where there is code, but it is neither called nor behind a return and
    // so is refused.
    CodeWriter(image, 0x80020100).word(mips::addiu(reg::a2, reg::a1, 0x0200)).ret();
    CodeAnalysis a = analyse(image);
    // The second ADDIU gives 0x80010000 + 0x0110 = 0x80010110. Had the first one changed the
    // tracked value of a1, the sum would be 0x80010410, where nothing stands, and the function
    // would be missed.
    EXPECT_EQ(a.pointer_targets, (std::set<uint32_t>{0x80010110}));
    EXPECT_TRUE(has_start(a, 0x80010110));
}

// Only 0x80010100 is called. The functions behind it are found in a chain, each from the end of
// the one before, with the zero words between them skipped.
TEST(CodeAnalysis, FunctionsFollowFunctionsAcrossPadding) {
    ImageBuilder image(min_rom_size);
    CodeWriter(image, 0x80010000).prologue(0x18).jal(0x80010100).epilogue(0x18);
    // Called: returns with a non-zero delay slot, then zero padding, then code nobody calls.
    CodeWriter(image, 0x80010100).word(1).ret(mips::addiu(reg::sp, reg::sp, 8));
    CodeWriter(image, 0x80010140).word(2).ret();
    CodeWriter(image, 0x80010180).word(3).ret();
    // An early return inside an if does not end its function.
    CodeWriter(image, 0x800101C0).beq(reg::a0, reg::zero, 0x800101D8).ret().word(4).nop().word(5).ret();
    CodeAnalysis a = analyse(image);
    EXPECT_TRUE(has_start(a, 0x80010140));
    EXPECT_TRUE(has_start(a, 0x80010180));
    EXPECT_TRUE(has_start(a, 0x800101C0));
    EXPECT_FALSE(has_start(a, 0x800101D0));
    EXPECT_TRUE(follows_function_end(image.bytes, 0x80010140));
}

// The return at 0x80010104 has its delay slot at 0x80010108, which is itself a called function. By
// the delay slot rule the first function would end at 0x8000010C plus 0x10000, inside the second
// one, so nothing may be started from there.
TEST(CodeAnalysis, NothingFollowsAReturnInTheLastWordBeforeTheNextStart) {
    ImageBuilder image(min_rom_size);
    CodeWriter(image, 0x80010000).prologue(0x18).jal(0x80010100).jal(0x80010108).epilogue(0x18);
    CodeWriter(image, 0x80010100).word(1).word(mips::jr_ra);  // delay slot is the next function
    CodeWriter(image, 0x80010108).word(2).ret();
    CodeWriter(image, 0x80010118).word(3).ret();  // would follow 0x80010108
    CodeAnalysis a = analyse(image);
    EXPECT_TRUE(has_start(a, 0x80010118));
    EXPECT_FALSE(has_start(a, 0x8001010C));
}

// The list is a partition of the code: each range ends where the next begins, the first starts at
// the entry and the last ends at code_end, so every code address belongs to one function.
TEST(CodeAnalysis, FunctionListCoversTheCodeRegion) {
    ImageBuilder image = standard::build_standard_image(min_rom_size);
    CodeAnalysis a = analyse(image);
    ASSERT_FALSE(a.functions.empty());
    EXPECT_EQ(a.functions.front().start, standard::entry);
    EXPECT_EQ(a.functions.back().end, code_end);
    uint64_t total = 0;
    for (size_t i = 0; i < a.functions.size(); ++i) {
        total += a.functions[i].end - a.functions[i].start;
        if (i + 1 < a.functions.size()) {
            EXPECT_EQ(a.functions[i].end, a.functions[i + 1].start);
        }
    }
    EXPECT_EQ(total, code_end - a.functions.front().start);
    // One range for each known start; none is dropped or split.
    EXPECT_EQ(a.functions.size(), a.call_targets.size());
}

TEST(CodeAnalysis, StandardImageFunctions) {
    // The same result from the smallest image and from a full 12 MiB one.
    for (size_t size : {min_rom_size, rom_size}) {
        ImageBuilder image = standard::build_standard_image(size);
        CodeAnalysis a = analyse(image);
        // The whole set is compared, so a start too many fails the test just as a missing one
        // does.
        std::set<uint32_t> expected{
            standard::entry, standard::saving_function, standard::idle_thread, standard::switch_function,
            standard::caller_a, standard::caller_b, standard::after_caller_b, standard::caller_c,
            standard::cheats_function, standard::frame_function, standard::sprite_dispatcher,
            standard::player_draw, standard::floor_function, standard::context_save,
            standard::main_context_restore, standard::main_stack_enter};
        for (uint32_t site : standard::object_sites) expected.insert(site);
        for (uint32_t lib : standard::libultra_addresses) expected.insert(lib);
        EXPECT_EQ(a.call_targets, expected) << "image size " << size;
        // The jump table's cases stay inside the switch, although one follows an early return.
        EXPECT_EQ(a.jump_table_words, (std::set<uint32_t>{0x80078200, 0x80078204, 0x80078208, 0x8007820C}));
        // Pointer targets are a part of the starts above. The second object site is a start as
        // well, yet no pointer leads to it.
        EXPECT_EQ(a.pointer_targets, (std::set<uint32_t>{standard::entry, standard::idle_thread,
                                                         standard::cheats_function, standard::object_sites[0],
                                                         standard::object_sites[2]}));
    }
}
