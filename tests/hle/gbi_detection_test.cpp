/*
 * Checks how microcode in emulated memory is matched to a command table, and what happens when
 * nothing matches. The detection tests fill segments with synthetic bytes, hash their prefixes
 * into small databases and look at the record a GBIManager picks from a text row and a data row
 * together. The report tests plant a name and size words in a data segment and compare the exact
 * text written to stderr. The last test goes through Interpreter::loadUCodeGBI, which remembers
 * the addresses of the previous load and searches again only when they change.
 */
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "ro64/hle/gbi/gbi_database.h"
#include "ro64/hle/gbi/gbi_manager.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rsp/rsp.h"
#include "tests/hle/state_fixture.h"

namespace {

using namespace RO64;

constexpr uint32_t TextAddress = 0x10000;
constexpr uint32_t DataAddress = 0x20000;
// The three segments lie 0x10000 apart and only 0x400 bytes of each are filled, so they never
// overlap and all fit in the 1 MiB of test memory.
constexpr uint32_t OtherText = 0x30000;

const GBIDescriptor A{"A", GBIUCode::F3D, {}};
const GBIDescriptor B{"B", GBIUCode::F3DEX, {}};
const GBIDescriptor C{"C", GBIUCode::F3DEX2, {}};
const GBIDescriptor Unsupported{"U", GBIUCode::None, {}};
// Has the same ucode as C, so both lead to one record in the manager and differ only in the flag.
const GBIDescriptor WithH{"H", GBIUCode::F3DEX2, {.H = true}};

// Synthetic segments: bytes that differ from offset to offset and from segment to segment.
std::vector<uint8_t> memoryWithSegments() {
    std::vector<uint8_t> rdram(1 << 20, 0);
    // The products are cut to a byte, so each pattern repeats every 256 bytes; the odd multipliers
    // keep the values distinct within one such run.
    for (uint32_t i = 0; i < 0x400; i++) {
        rdram[TextAddress + i] = uint8_t(i * 7 + 1);
        rdram[DataAddress + i] = uint8_t(i * 13 + 5);
        rdram[OtherText + i] = uint8_t(i * 3 + 9);
    }
    return rdram;
}

// Hashes the bytes in the order they are stored, without the offset ^ 3 swap the report tests use
// for text.
uint64_t prefixHash(const std::vector<uint8_t>& rdram, uint32_t address, uint32_t size) {
    return XXH3_64bits(rdram.data() + address, size);
}

struct DetectionCase {
    const char* name;
    GBIDatabase database;
    GBIUCode expected;  // RDP (1) stands for no record
};

TEST(GBIDetection, LongestPrefixAndTheDataRowDecide) {
    const std::vector<uint8_t> rdram = memoryWithSegments();
    const uint64_t text40 = prefixHash(rdram, TextAddress, 0x40);
    const uint64_t text100 = prefixHash(rdram, TextAddress, 0x100);
    const uint64_t data80 = prefixHash(rdram, DataAddress, 0x80);
    // A database lists its text rows, then its data rows; each row is a prefix size, a hash and
    // the candidates. The 0x40 and 0x100 prefixes start at the same address, so both can match at
    // once, and flipping one hash bit rules a row out. The 0x200000 row is larger than the whole 1
    // MiB memory.
    const std::vector<DetectionCase> cases = {
        {"the longer matching text row wins",
         {{{0x100, text100, {&B}}, {0x40, text40, {&A}}}, {{0x80, data80, {&A, &B}}}},
         GBIUCode::F3DEX},
        {"a longer row that does not match is passed over",
         {{{0x40, text40, {&A}}, {0x100, text100 ^ 1, {&B}}}, {{0x80, data80, {&A, &B}}}},
         GBIUCode::F3D},
        {"the data row picks among the text row's candidates",
         {{{0x40, text40, {&A, &B, &C}}}, {{0x80, data80, {&B}}}},
         GBIUCode::F3DEX},
        {"the later text candidate found in both rows wins",
         {{{0x40, text40, {&A, &C, &B}}}, {{0x80, data80, {&B, &A, &C}}}},
         GBIUCode::F3DEX},
        {"a microcode without support gives the record of RDP commands",
         {{{0x40, text40, {&Unsupported}}}, {{0x80, data80, {&Unsupported}}}},
         GBIUCode::None},
        {"no shared candidate gives no record", {{{0x40, text40, {&A}}}, {{0x80, data80, {&B}}}}, GBIUCode::RDP},
        {"no data row gives no record", {{{0x40, text40, {&A}}}, {{0x80, data80 ^ 1, {&A}}}}, GBIUCode::RDP},
        {"a segment beyond memory matches nothing",
         {{{0x40, text40, {&A}}, {0x200000, 0, {&B}}}, {{0x80, data80, {&A, &B}}}},
         GBIUCode::F3D},
    };
    for (const DetectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        GBIManager manager(c.database);
        // Keeps anything printed during detection out of the test log; the captured text is
        // dropped.
        testing::internal::CaptureStderr();
        const GBI* gbi = manager.getGBIForRDRAM(rdram, TextAddress, DataAddress);
        testing::internal::GetCapturedStderr();
        // GBIUCode::None is different from no record: it still expects a table, one with the RDP
        // commands but no 0xB8 entry.
        if (c.expected == GBIUCode::RDP) {
            EXPECT_EQ(gbi, nullptr);
            continue;
        }
        ASSERT_NE(gbi, nullptr);
        // Compares pointers: the result is the manager's own record for that ucode, not a copy.
        EXPECT_EQ(gbi, &manager.record(c.expected));
        EXPECT_EQ(gbi->ucode, c.expected);
        EXPECT_NE(gbi->table[0xE9], nullptr) << "the RDP commands are there";
        EXPECT_EQ(gbi->table[0xB8] != nullptr, c.expected != GBIUCode::None);
    }
}

TEST(GBIDetection, APlainDetectionClearsTheHFlagOfTheSharedRecord) {
    std::vector<uint8_t> rdram = memoryWithSegments();
    // The two text rows match at different addresses while one data row lists both descriptors, so
    // the text address alone decides between WithH and C.
    const GBIDatabase database{
        {{0x40, prefixHash(rdram, TextAddress, 0x40), {&WithH}}, {0x60, prefixHash(rdram, OtherText, 0x60), {&C}}},
        {{0x80, prefixHash(rdram, DataAddress, 0x80), {&WithH, &C}}}};
    GBIManager manager(database);
    GBI* first = manager.getGBIForRDRAM(rdram, TextAddress, DataAddress);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->flags.H);
    first->table[0x02] = nullptr;  // the record is not rebuilt by the next detection
    GBI* second = manager.getGBIForRDRAM(rdram, OtherText, DataAddress);
    EXPECT_EQ(second, first);
    // The record is shared, so the pointer from the first detection sees the cleared flag too.
    EXPECT_FALSE(second->flags.H);
    EXPECT_EQ(second->table[0x02], nullptr);
}

TEST(GBIDetection, ReportOfAnUnknownMicrocodeReadsTheDataSegment) {
    struct ReportCase {
        const char* name;
        std::string text;  // at data offset 0x100
        std::vector<std::string> lines;
    };
    const std::vector<ReportCase> cases = {
        {"an F3DEX 2.x name gives both sizes",
         "RSP SW Version: 2.0D, F3DEX 2.08\n",
         {"Detected name in data: RSP SW Version: 2.0D, F3DEX 2.08", "Detected text size is 0x1235",
          "Estimated data size is 0x420"}},
        {"an S2DEX 2.x name gives the text size",
         "RSP S2DEX 2.06\n",
         {"Detected name in data: RSP S2DEX 2.06", "Detected text size is 0x568"}},
        {"an F3DEX name without 2. gives only the name", "RSP F3DEX 1.23\n", {"Detected name in data: RSP F3DEX 1.23"}},
        {"no RSP, no lines", "F3DEX 2.08\n", {}},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> rdram(1 << 20, 0);
        uint8_t* data = rdram.data() + DataAddress;
        // Text and halfwords are big-endian within 32-bit words held in host order, so a byte's
        // offset is XORed with 3: 0x415 lands at 0x416. Whole words are copied as they are.
        auto putByte = [&](uint32_t offset, uint8_t value) { data[offset ^ 3u] = value; };
        for (size_t i = 0; i < c.text.size(); i++) {
            putByte(0x100 + uint32_t(i), uint8_t(c.text[i]));
        }
        // F3DEX2: text size words at 0x410 and 0x414, data size at 0x380.
        const uint32_t base = 0x1200;
        std::memcpy(data + 0x410, &base, 4);
        // The halfword 0x0034 is added to the base, plus one: 0x1200 + 0x34 + 1 = 0x1235. The data
        // size below is used directly, 0x0420.
        putByte(0x414, 0x00);
        putByte(0x415, 0x34);
        putByte(0x380, 0x04);
        putByte(0x381, 0x20);
        // S2DEX2: at 0x31C and 0x320.
        const uint32_t s2dBase = 0x500;
        std::memcpy(data + 0x31C, &s2dBase, 4);
        // Same sum for S2DEX: 0x500 + 0x67 + 1 = 0x568. Every case has both sets of sizes in
        // memory, so the name alone decides which are reported.
        putByte(0x320, 0x00);
        putByte(0x321, 0x67);
        testing::internal::CaptureStderr();
        GBIManager::reportUnknownMicrocode(rdram, TextAddress, DataAddress);
        const std::string err = testing::internal::GetCapturedStderr();
        std::string expected;
        for (const std::string& line : c.lines) {
            expected += line + "\n";
        }
        // Compares the whole output, so an extra line fails as well; without RSP in the text
        // nothing may be printed.
        EXPECT_EQ(err, expected);
    }
}

TEST(GBIDetection, ANameRunningToTheEndOfTheCopyStopsThere) {
    // Filled with 'x' rather than zero, so no terminator or newline follows the name. It occupies
    // offsets 2045 to 2047, and reading on from 2048 would add an 'x' to the output.
    std::vector<uint8_t> rdram(1 << 20, 'x');
    uint8_t* data = rdram.data() + DataAddress;
    const char text[] = "RSP";
    for (uint32_t i = 0; i < 3; i++) {
        data[(2045 + i) ^ 3u] = uint8_t(text[i]);
    }
    testing::internal::CaptureStderr();
    GBIManager::reportUnknownMicrocode(rdram, TextAddress, DataAddress);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Detected name in data: RSP\n");
}

class InterpreterDetectionTest : public hle_test::StateTest {};

TEST_F(InterpreterDetectionTest, TheSameAddressesDetectOnceAndResetEveryTask) {
    for (uint32_t i = 0; i < 0x400; i++) {
        rdram[TextAddress + i] = uint8_t(i * 7 + 1);
        rdram[DataAddress + i] = uint8_t(i * 13 + 5);
    }
    // The hashes must be taken after the fill above, since they cover the bytes just written.
    const GBIDatabase database{{{0x40, XXH3_64bits(rdram.data() + TextAddress, 0x40), {&A}}},
                               {{0x80, XXH3_64bits(rdram.data() + DataAddress, 0x80), {&A}}}};
    Interpreter own(database);
    own.setState(&state);
    external.interpreter = &own;
    state.attach(external);
    // The top bit and the low bits are dropped before the address is stored: 0x80010003 becomes
    // 0x10000. The plain address in the next load therefore counts as the same one.
    own.loadUCodeGBI(0x80000000u | TextAddress | 3u, DataAddress, true);
    ASSERT_NE(own.currentGBI, nullptr);
    EXPECT_EQ(own.currentGBI->ucode, GBIUCode::F3D);
    EXPECT_EQ(own.lastTextAddress, TextAddress);
    EXPECT_EQ(state.rsp->fogMultiplier, 256.0f) << "the F3D reset at task start";

    // The bytes change, the addresses do not: no detection, but the reset runs again.
    rdram[TextAddress] ^= 0xFF;
    // Overwrites the reset value, so 256 can only come back if the reset runs again.
    state.rsp->setFog(1, 0);
    own.loadUCodeGBI(TextAddress, DataAddress, true);
    // A new search would fail on the changed first byte and leave no record, so a record here
    // shows the search was skipped.
    EXPECT_NE(own.currentGBI, nullptr);
    EXPECT_EQ(state.rsp->fogMultiplier, 256.0f);

    // Another address that matches nothing leaves no record; the same again is not retried.
    testing::internal::CaptureStderr();
    own.loadUCodeGBI(OtherText, DataAddress, true);
    const std::string err = testing::internal::GetCapturedStderr();
    // A failed search drops the earlier record instead of keeping it in use.
    EXPECT_EQ(own.currentGBI, nullptr);
    EXPECT_NE(err.find("Unable to find a matching GBI"), std::string::npos);
    testing::internal::CaptureStderr();
    own.loadUCodeGBI(OtherText, DataAddress, true);
    // A repeated search would print the message again; silence shows that a failed address is
    // remembered too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
