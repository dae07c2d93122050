// The readable display-list listing: every command's line, calls and branches, the
// command cap and lists above the game's memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/integration/display_list_fixture.h"
#include "tests/support/test_rdram.h"

namespace {

// Checks the text listing of display lists against hand-written command words in test guest
// memory. Each test writes one or more lists, plus whatever matrices, viewports and vertices they
// point to, then lists them from a start address and compares the text. The data must be in memory
// before the listing is made, because the listing follows pointers and prints what it finds there.
// Together the tests cover how words are decoded, how calls return and branches do not, where an
// endless list is cut off, and lists placed above the game's 8 MiB.
std::string dump(const test_support::TestRdram& rdram, uint32_t address) {
    return display_list_text(rdram.base(), address);
}

// A matrix in the game's 16.16 form: sixteen integer halves, then sixteen fraction halves.
void write_matrix(test_support::TestRdram& rdram, uint32_t address, const double (&m)[16]) {
    // Each element is split over two places 32 bytes apart, so a matrix takes 64 bytes. 1.5
    // becomes 0x00018000, stored as 0x0001 and 0x8000. -0.5 becomes 0xFFFF8000, stored as 0xFFFF
    // and 0x8000, so the integer half of a negative fraction is -1, not 0.
    for (int i = 0; i < 16; i++) {
        const auto fixed = static_cast<int32_t>(m[i] * 65536.0);
        rdram.write16(address + 2 * i, static_cast<uint16_t>(fixed >> 16));
        rdram.write16(address + 32 + 2 * i, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

TEST(DisplayListDump, ListsEveryKindOfCommand) {
    test_support::TestRdram rdram;
    write_matrix(rdram, 0x200000, {1.5, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1});
    // Viewport values carry two fraction bits: 640 lists as 160.00, 511 as 127.75 and -480 as
    // -120.00. The negative value checks that the halves are read as signed.
    for (const auto& [at, value] : {std::pair{0u, 640}, {2u, 480}, {4u, 511}, {8u, 640}, {10u, -480}, {12u, 511}})
        rdram.write16(0x210000 + at, static_cast<uint16_t>(value));
    // Two 16-byte vertices: three signed position halves, an unused half, two signed texture
    // halves and four colour bytes. Here 0xFFEC lists as -20 and 0xFFC0 as -64.
    rdram.write_bytes(0x220000, {0x00, 0x0A, 0xFF, 0xEC, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x20, 0xFF, 0xC0,
                                 0xFF, 0x80, 0x40, 0x20});
    rdram.write_bytes(0x220010, {0x01, 0x40, 0x00, 0xF0, 0xFE, 0x00, 0x00, 0x00, 0x04, 0x00, 0x04, 0x00,
                                 0x01, 0x02, 0x03, 0x04});
    // The pipe sync in front prints nothing but still takes up eight bytes, so the first line of
    // the called list is at 230010, not 230008.
    write_display_list(rdram, 0x230000, {{0xE7000000, 0}, {0xBD000000, 0}, {0xB8000000, 0}});
    // Reached by the branch that closes the main list.
    write_display_list(rdram, 0x250000, {{0xB8000000, 0}});
    // Order matters in places. The 0x64 commands use the pairs after them as operands: 0x64000002
    // takes two, and 0x64000003 and 0x64000005 take one each. The segment 1 base must be set
    // before the SETTIMG of 0x01000010, which then lists as 240010. The four commands from 0xB4 to
    // 0xE8 print no line, which leaves the gap from 100090 to 1000B8. The final G_ENDDL is never
    // listed, because the branch before it does not return.
    write_display_list(rdram, 0x100000,
               {{0x00525464, 0x10000064},
                {0x00000000, 0x12345678},
                {0x01030040, 0x00200000},
                {0x01040040, 0x00200000},
                {0x03800010, 0x00210000},
                {0x03860000, 0x00210100},
                {0x04120020, 0x00220000},
                {0x06000000, 0x00230000},
                {0x64000002, 0x00000083},
                {0x002800A0, 0x00C80050},
                {0x0040FFE0, 0x04000400},
                {0x64000003, 0x00400000},
                {0xFFFC0000, 0x05000000},
                {0x64000005, 0x01000002},
                {0x00000000, 0x050003C0},
                {0x64000033, 0x00000001},
                {0xB2000000, 0x08000400},
                {0xB3000000, 0x00200040},
                {0xB4000000, 0}, {0xE6000000, 0}, {0xE7000000, 0}, {0xE8000000, 0},
                {0xB6000000, 0x00000004},
                {0xB7000000, 0x00000205},
                {0xB900031D, 0x0F0A4030},
                {0xBA001402, 0x00300000},
                {0xBB000201, 0xFFFF8000},
                {0xBC000406, 0x00240000},
                {0xBC000002, 0x00000010},
                {0xBE000028, 0x00000050},
                {0xBF000000, 0x00000A14},
                {0xE40C80A0, 0x01028050},
                {0xE50C80A0, 0x02028050},
                {0xE9000000, 0},
                {0xED000000, 0x025003C0},
                {0xF0000000, 0x0703C000},
                {0xF2000000, 0x0007C07C},
                {0xF3000000, 0x073FF100},
                {0xF4000000, 0x07000000},
                {0xF5880200, 0x05100000},
                {0xF64FC3BC, 0x00004008},
                {0xF7000000, 0xFFFCFFFC},
                {0xF8000000, 0x11223344},
                {0xF9000000, 0x55667788},
                {0xFA000000, 0x99AABBCC},
                {0xFB000000, 0xDDEEFF00},
                {0xFC121824, 0xFF33FFFF},
                {0xFD10001F, 0x01000010},
                {0xFD680007, 0x00240000},
                {0xFE000000, 0x00380000},
                {0xFF10013F, 0x00300000},
                {0xD0000001, 0x00000002},
                {0x06010000, 0x00250000},
                {0xB8000000, 0}});

    // A command's line starts with the address just after it, while matrix and vertex rows carry
    // the command's own address: 100018 for the first MTX, 100010 for its rows. Rectangle corners
    // are in quarter pixels, so 0x0C8 is 50.00. In EX_TEXRECT the texture start has five fraction
    // bits, 0x0040 giving 2.00, and the step has ten, 0x0400 giving 1.000. Triangle indices are
    // stored times 10 and cull indices times 40. Called lists are indented by two spaces, a branch
    // target is not.
    EXPECT_EQ(dump(rdram, 0x80100000), R"(100008 RO64 HOOK 10000064
100010 NOOP 12345678
100018 MTX PROJ LOAD NOPUSH @200000
100010          1.5000     0.0000     0.0000     0.0000
100010          0.0000    -0.5000     0.0000     0.0000
100010          0.0000     0.0000     1.0000     0.0000
100010         -1.0000     1.0000     0.0000     1.0000
100020 MTX MODELVIEW MUL PUSH @200000
100018          1.5000     0.0000     0.0000     0.0000
100018          0.0000    -0.5000     0.0000     0.0000
100018          0.0000     0.0000     1.0000     0.0000
100018         -1.0000     1.0000     0.0000     1.0000
100028 VIEWPORT scale 160.00 120.00 127.75 trans 160.00 -120.00 127.75
100030 MOVEMEM idx=86 len=0 @210100
100038 VTX n=2 v0=2 @220000
100030     v2  xyz     10    -20     30  st     32    -64  rgba FF804020
100030     v3  xyz    320    240   -512  st   1024   1024  rgba 01020304
100040 DL CALL 230000
230010   POPMTX
230018   ENDDL
100048 EX_TEXRECT tile=3 flip x 10.00..50.00 y 40.00..20.00 s=2.00 t=-1.00 dsdx=1.000
100060 EX_FILLRECT origins 000/400 x -1.00..320.00 y 0.00..0.00
100070 EX_SCISSOR origins 000/400 x 0.00..320.00 y 0.00..240.00
100080 EX op 000033 00000001
100088   texrect d dsdx=2.000 dtdy=1.000
100090   texrect st s=1.00 t=2.00
1000B8 CLEARGEOMETRY 00000004
1000C0 SETGEOMETRY 00000205
1000C8 OTHERMODE_L shift=3 len=29 val=0F0A4030
1000D0 OTHERMODE_H shift=20 len=2 val=00300000
1000D8 TEXTURE s=FFFF t=8000 tile=2 on
1000E0 SEGMENT 1 = 240000
1000E8 MOVEWORD idx=02 off=0000 val=00000010
1000F0 CULLDL 1 2
1000F8 TRI1 0 1 2
100100 TEXRECT tile=1 x 10.00..50.00 y 20.00..40.00
100108 TEXRECTFLIP tile=2 x 10.00..50.00 y 20.00..40.00
100110 FULLSYNC
100118 SCISSOR x 0.00..320.00 y 0.00..240.00 mode 2
100120 LOADTLUT tile=7
100128 SETTILESIZE tile=0 0.00,0.00..31.00,31.00
100130 LOADBLOCK tile=7 texels=1024
100138 LOADTILE tile=7
100140 SETTILE tile=5 fmt=I line=1 tmem=0 pal=1
100148 FILLRECT x 1..319 y 2..239
100150 SETFILLCOLOR FFFCFFFC
100158 SETFOG 11223344
100160 SETBLEND 55667788
100168 SETPRIM 99AABBCC
100170 SETENV DDEEFF00
100178 SETCOMBINE 00121824 FF33FFFF
100180 SETTIMG RGBA 16b w=32 @240010
100188 SETTIMG IA 8b w=8 @240000
100190 SETZIMG @380000
100198 SETCIMG RGBA w=320 @300000
1001A0 op D0 D0000001 00000002
1001A8 DL BRANCH 250000
250008 ENDDL
)");
}

TEST(DisplayListDump, ABranchLeavesNoWayBackAndALoopStopsAtTheCap) {
    test_support::TestRdram rdram;
    // A G_DL with push byte 1 is followed, but its target's G_ENDDL ends the listing.
    write_display_list(rdram, 0x100000, {{0x06010000, 0x00110000}, {0xE9000000, 0}, {0xB8000000, 0}});
    write_display_list(rdram, 0x110000, {{0xB8000000, 0}});
    // A FULLSYNC line here would mean that the listing had come back after the branch.
    EXPECT_EQ(dump(rdram, 0x100000), "100008 DL BRANCH 110000\n110008 ENDDL\n");

    // A list that branches to itself is listed 60,000 times, then the listing says why it stopped.
    write_display_list(rdram, 0x120000, {{0x06010000, 0x00120000}});
    const std::string looped = dump(rdram, 0x120000);
    const std::string line = "120008 DL BRANCH 120000\n";
    const std::string tail = "(stopped after 60000 commands)\n";
    // Each line has 24 characters, so the listing must be 1,440,000 characters plus the closing
    // note. Length and ending together fix the count without building the whole expected text.
    EXPECT_EQ(looped.size(), 60000 * line.size() + tail.size());
    EXPECT_EQ(looped.substr(looped.size() - tail.size() - line.size()), line + tail);
}

// The first list lies at 12 MiB, beyond the 8 MiB that the game itself uses. Its lines must keep
// the C00000 addresses instead of wrapping into game memory.
TEST(DisplayListDump, ListsAListAboveTheGamesMemoryAndCallsBackIntoIt) {
    test_support::TestRdram rdram;
    // The call target is written with its 0x80 prefix, which the listing drops, giving DL CALL
    // 100000.
    write_display_list(rdram, 0xC00000, {{0x00525464, 0x10000064}, {0x06000000, 0x80100000}, {0xB8000000, 0}});
    write_display_list(rdram, 0x100000, {{0xE9000000, 0}, {0xB8000000, 0}});
    // The last line shows that the call returned to the upper list: its G_ENDDL is listed at
    // C00018 without indentation.
    EXPECT_EQ(dump(rdram, 0xC00000),
              "C00008 RO64 HOOK 10000064\nC00010 DL CALL 100000\n100008   FULLSYNC\n100010   ENDDL\nC00018 ENDDL\n");
}

} // namespace
