// The RSP vector unit as UcodeRecomp translates it, against the reference model: programs of
// the project's own, one table of cases per instruction group, run through ucode_exec and
// through the model; every result element, every accumulator slice and the flags are stored
// to DMEM, and the two DMEM images must be equal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tests/kit/ucode/rsp_model.h"

namespace fs = std::filesystem;
using namespace rsp_model;

namespace {

using Vector = std::array<uint16_t, 8>;

// Edge values: the extremes, their neighbours, and values whose products carry and clamp.
const Vector edges_a = {0x7FFF, 0x8000, 0xFFFF, 0x0000, 0x0001, 0x8001, 0x7FFE, 0x4000};
const Vector edges_b = {0x7FFF, 0x8000, 0x8000, 0xFFFF, 0xFFFF, 0x0001, 0x0002, 0xC000};
const Vector mixed_a = {0x1234, 0xFEDC, 0x00FF, 0xFF00, 0x5555, 0xAAAA, 0x0F0F, 0x8765};
const Vector mixed_b = {0x4321, 0x0123, 0xFFFE, 0x0100, 0xAAAB, 0x5556, 0xF0F0, 0x789A};
// Element specifiers: the whole vector, a pair, a half and a single element.
const unsigned elements[] = {0, 3, 6, 13};

// The registers a case uses: v1 and v2 are the sources, v7 the destination; v20-v23 hold the
// accumulator presets and v30 is scratch.
constexpr unsigned VS = 1, VT = 2, VD = 7;

struct Case {
    Vector s{}, t{};
    std::vector<uint32_t> ops;  // vector instructions, after the presets
    int acc_preset = -1;        // 0-3: a 48-bit accumulator made by VMUDH + VMADN; -1: as left
    uint16_t vco = 0, vcc = 0;
    uint8_t vce = 0;
};

// Accumulator presets: (v20 * v21) << 16 plus unsigned v22 * signed v23, so that every
// element starts from another value, near the 48-bit limits included.
const Vector preset_vectors[4] = {{0x7FFF, 0x8000, 0x0001, 0xFFFF, 0x4000, 0x0000, 0x7FFF, 0x1234},
                                  {0x7FFF, 0x8000, 0xFFFF, 0xFFFF, 0x0003, 0x1000, 0x8000, 0x5678},
                                  {0xFFFF, 0x8000, 0x0001, 0x7FFF, 0x1234, 0xFFFF, 0x0000, 0x9ABC},
                                  {0x7FFF, 0x7FFF, 0x8000, 0x0001, 0xFFFF, 0x0002, 0x4000, 0xDEF0}};
const std::pair<unsigned, unsigned> preset_pairs[4] = {{20, 21}, {21, 20}, {22, 23}, {23, 22}};

constexpr uint32_t case_bytes = 32 + 4 * 16 + 16;  // inputs; vd and the three slices; flags
constexpr uint32_t first_case = 0x100;
constexpr size_t cases_per_program = (4096 - first_case) / case_bytes;

struct Program {
    std::vector<uint32_t> words;
    std::vector<uint8_t> dmem = std::vector<uint8_t>(4096);
};

void put16(std::vector<uint8_t>& m, uint32_t a, uint16_t v) {
    m[a] = uint8_t(v >> 8);
    m[a + 1] = uint8_t(v);
}
void put_vector(std::vector<uint8_t>& m, uint32_t a, const Vector& v) {
    for (int i = 0; i < 8; i++) put16(m, a + 2 * i, v[i]);
}

Program build(const std::vector<Case>& cases) {
    Program p;
    auto& w = p.words;
    for (int k = 0; k < 4; k++) {
        put_vector(p.dmem, 0x40 + 16 * k, preset_vectors[k]);
        w.push_back(enc::load(form::Q, 20 + k, 0, 0, 4 + k));  // lqv v20+k, 0x40 + 16k($0)
    }
    for (size_t c = 0; c < cases.size(); c++) {
        const Case& k = cases[c];
        const uint32_t base = first_case + uint32_t(c) * case_bytes;
        put_vector(p.dmem, base, k.s);
        put_vector(p.dmem, base + 16, k.t);
        w.push_back(enc::ori(1, 0, uint16_t(base)));
        w.push_back(enc::load(form::Q, VS, 0, 1, 0));
        w.push_back(enc::load(form::Q, VT, 0, 1, 1));
        if (k.acc_preset >= 0) {
            const auto [a, b] = preset_pairs[k.acc_preset];
            w.push_back(enc::vector_op(op::VMUDH, 30, a, b, 0));
            w.push_back(enc::vector_op(op::VMADN, 30, b, a, 0));
        }
        const uint16_t flags[3] = {k.vco, k.vcc, k.vce};
        for (unsigned f = 0; f < 3; f++) {
            w.push_back(enc::ori(2, 0, flags[f]));
            w.push_back(enc::ctc2(2, f));
        }
        for (uint32_t op : k.ops) w.push_back(op);
        w.push_back(enc::store(form::Q, VD, 0, 1, 2));
        for (unsigned slice = 0; slice < 3; slice++) {
            w.push_back(enc::vector_op(op::VSAR, 30, 0, 0, 8 + slice));
            w.push_back(enc::store(form::Q, 30, 0, 1, 3 + int(slice)));
        }
        for (unsigned f = 0; f < 3; f++) {
            w.push_back(enc::cfc2(2, f));
            w.push_back(enc::sw(2, 1, int16_t(96 + 4 * f)));
        }
    }
    w.push_back(enc::brk());
    w.push_back(enc::nop);
    return p;
}

std::vector<uint8_t> model_dmem(const Program& p) {
    Rsp m;
    for (size_t i = 0; i < p.words.size(); i++) m.imem[i] = p.words[i];
    std::copy(p.dmem.begin(), p.dmem.end(), m.dmem);
    m.run();
    return std::vector<uint8_t>(m.dmem, m.dmem + 4096);
}

struct Translated {
    int exit_code = -1;
    std::string output;
    std::vector<uint8_t> dmem;
};

// Runs the program through the translator (build/kit/ucode_exec).
Translated translated_dmem(const std::vector<uint32_t>& words, const std::vector<uint8_t>& dmem) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() /
                         ("vector_unit_" + std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(dir);
    {
        std::ofstream program(dir / "program.bin", std::ios::binary);
        for (uint32_t word : words)
            for (int b = 3; b >= 0; b--) program.put(char(word >> (8 * b)));
        std::ofstream(dir / "dmem.bin", std::ios::binary).write(reinterpret_cast<const char*>(dmem.data()), 4096);
    }
    Translated t;
    t.exit_code = platform::run_program_logged({UCODE_EXEC_PATH, (dir / "program.bin").string(),
                                                (dir / "dmem.bin").string(), (dir / "out.bin").string()},
                                               dir, dir / "log.txt");
    std::ifstream log(dir / "log.txt");
    t.output.assign(std::istreambuf_iterator<char>(log), {});
    std::ifstream out(dir / "out.bin", std::ios::binary);
    t.dmem.assign(std::istreambuf_iterator<char>(out), {});
    fs::remove_all(dir);
    return t;
}

// Names the first difference: the case, the value and the element.
std::string describe(uint32_t offset) {
    if (offset < first_case) return "preset area";
    const uint32_t c = (offset - first_case) / case_bytes, at = (offset - first_case) % case_bytes;
    static const char* parts[] = {"vs", "vt", "vd", "acc high", "acc mid", "acc low", "flags"};
    const char* part = parts[std::min<uint32_t>(at / 16, 6)];
    const std::string where = at >= 96 ? (at < 100 ? " VCO" : at < 104 ? " VCC" : " VCE")
                                       : " element " + std::to_string((at % 16) / 2);
    return "case " + std::to_string(c) + ", " + part + where;
}

void expect_same_as_model(const std::vector<Case>& all) {
    for (size_t first = 0, count = 0; first < all.size(); first += count) {
        // As many cases as DMEM and IMEM hold.
        Program p;
        for (count = std::min(cases_per_program, all.size() - first);; count--) {
            p = build(std::vector<Case>(all.begin() + first, all.begin() + first + count));
            if (p.words.size() <= 1024 || count == 1) break;
        }
        const std::vector<uint8_t> want = model_dmem(p);
        const Translated got = translated_dmem(p.words, p.dmem);
        ASSERT_EQ(got.exit_code, 0) << got.output;
        ASSERT_EQ(got.dmem.size(), 4096u);
        for (uint32_t a = 0; a < 4096; a += 2) {
            const uint16_t w = uint16_t(want[a] << 8 | want[a + 1]), g = uint16_t(got.dmem[a] << 8 | got.dmem[a + 1]);
            ASSERT_EQ(g, w) << "program of cases from " << first << ": " << describe(a);
        }
    }
}

// Every operation of a group with each pair of sources and each element specifier.
std::vector<Case> cross(const std::vector<uint32_t>& functs, const std::vector<std::pair<Vector, Vector>>& sources,
                        const std::vector<int>& presets, const std::vector<std::array<uint16_t, 3>>& flags = {{0, 0, 0}}) {
    std::vector<Case> out;
    for (uint32_t f : functs)
        for (const auto& [s, t] : sources)
            for (unsigned e : elements)
                for (int preset : presets)
                    for (const auto& fl : flags) {
                        Case c;
                        c.s = s;
                        c.t = t;
                        c.acc_preset = preset;
                        c.vco = fl[0];
                        c.vcc = fl[1];
                        c.vce = uint8_t(fl[2]);
                        c.ops = {enc::vector_op(f, VD, VS, VT, e)};
                        out.push_back(c);
                    }
    return out;
}

const std::vector<std::pair<Vector, Vector>> edge_sources = {{edges_a, edges_b}, {mixed_a, mixed_b}, {edges_b, edges_b}};

TEST(VectorUnit, MultiplyAndAccumulateGroup) {
    expect_same_as_model(cross({op::VMULF, op::VMULU, op::VMULQ, op::VMUDL, op::VMUDM, op::VMUDN, op::VMUDH,
                                op::VMACF, op::VMACU, op::VMACQ, op::VMADL, op::VMADM, op::VMADN, op::VMADH},
                               edge_sources, {0, 3}));
    // VRNDP/VRNDN read the vs field as a shift flag: register 1 (odd) shifts, 2 does not.
    std::vector<Case> rounding = cross({op::VRNDP, op::VRNDN}, edge_sources, {0, 1, 2, 3});
    const size_t odd = rounding.size();
    for (size_t i = 0; i < odd; i++) {
        Case even = rounding[i];
        even.ops = {(even.ops[0] & ~(31u << 11)) | (2u << 11)};
        rounding.push_back(even);
    }
    expect_same_as_model(rounding);
}

// Repeated accumulation wraps the 48-bit accumulator and clamps every read of it.
TEST(VectorUnit, AccumulatorSaturationOverManyAccumulations) {
    Case c;
    c.s = edges_a;
    c.t = edges_b;
    c.acc_preset = 0;
    for (int i = 0; i < 40; i++) c.ops.push_back(enc::vector_op(i % 2 ? op::VMADH : op::VMACF, VD, VS, VT, 0));
    Case d = c;
    d.ops.assign(40, enc::vector_op(op::VMADN, VD, VT, VS, 0));
    expect_same_as_model({c, d});
}

TEST(VectorUnit, AddSubtractGroupWithCarries) {
    const std::vector<std::array<uint16_t, 3>> carries = {{0, 0, 0}, {0x00FF, 0, 0}, {0xA5C3, 0, 0}};
    expect_same_as_model(cross({op::VADD, op::VSUB, op::VABS, op::VADDC, op::VSUBC}, edge_sources, {1}, carries));
}

TEST(VectorUnit, CompareSelectAndClipGroup) {
    const std::vector<std::array<uint16_t, 3>> flags = {
        {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFF}, {0x0F33, 0xA9F0, 0x5A}, {0xF0CC, 0x0F0F, 0xA5}};
    expect_same_as_model(cross({op::VLT, op::VEQ, op::VNE, op::VGE, op::VCL, op::VCH, op::VCR, op::VMRG},
                               edge_sources, {2}, flags));
    // VCH then VCL: a 32-bit clip as microcode makes it.
    Case pair;
    pair.s = edges_a;
    pair.t = mixed_b;
    pair.ops = {enc::vector_op(op::VCH, 8, VS, VT, 0), enc::vector_op(op::VCL, VD, VT, VS, 0)};
    expect_same_as_model({pair});
}

TEST(VectorUnit, LogicalGroup) {
    expect_same_as_model(cross({op::VAND, op::VNAND, op::VOR, op::VNOR, op::VXOR, op::VNXOR}, edge_sources, {3}));
}

// The divide unit: every lane as destination and source, 16-bit inputs across the ROM
// tables and their special values, and the 32-bit pairs (VRCPH then VRCPL).
TEST(VectorUnit, ReciprocalGroupWithTablesAndDoublePrecisionPairs) {
    std::vector<Case> cases;
    const Vector inputs[] = {{0x0000, 0x0001, 0xFFFF, 0x8000, 0x7FFF, 0x8001, 0x0100, 0x4000},
                             {0x1000, 0x1008, 0x2000, 0x2020, 0x03FF, 0xFC01, 0x1FFF, 0x0003}};
    const uint32_t ops[] = {op::VRCP, op::VRCPL, op::VRSQ, op::VRSQL, op::VMOV, op::VRCPH, op::VRSQH};
    for (uint32_t f : ops)
        for (const Vector& in : inputs)
            for (unsigned lane = 0; lane < 8; lane++) {
                Case c;
                c.t = in;
                c.ops = {enc::vector_op(f, VD, lane, VT, 8 + lane), enc::vector_op(f, VD, (lane + 3) & 7, VT, lane & 3)};
                cases.push_back(c);
            }
    // Every 64th table entry of both tables through its input 0x1000 + 8k (and 16k for the
    // square root, whose odd and even exponents pick the two halves).
    for (uint32_t k = 0; k < 512; k += 37) {
        Case c;
        for (int i = 0; i < 8; i++) c.t[i] = uint16_t(0x1000 + 8 * k + i * 0x2000 / 7);
        for (unsigned lane = 0; lane < 8; lane++) {
            c.ops.push_back(enc::vector_op(op::VRCP, VD, lane, VT, 8 + lane));
            c.ops.push_back(enc::vector_op(op::VRSQH, 9, lane, VT, 8 + lane));
        }
        cases.push_back(c);
    }
    // 32-bit inputs: the high half through VRCPH/VRSQH, the low through VRCPL/VRSQL.
    const std::pair<uint16_t, uint16_t> wide[] = {{0x0000, 0x0000}, {0x8000, 0x0000}, {0xC000, 0x0000},
                                                  {0xFFFF, 0x8000}, {0x7FFF, 0xFFFF}, {0x0001, 0x0000},
                                                  {0xFFFF, 0xFFFF}, {0x0040, 0x1234}};
    for (bool root : {false, true})
        for (const auto& [high, low] : wide) {
            Case c;
            c.t = {high, low, 0, 0, 0, 0, 0, 0};
            const uint32_t h = root ? op::VRSQH : op::VRCPH, l = root ? op::VRSQL : op::VRCPL;
            c.ops = {enc::vector_op(h, VD, 2, VT, 8), enc::vector_op(l, VD, 3, VT, 9), enc::vector_op(h, VD, 2, VT, 8)};
            cases.push_back(c);
        }
    expect_same_as_model(cases);
}

TEST(VectorUnit, AccumulatorSlicesAndMovesToAndFromTheScalarUnit) {
    std::vector<Case> cases;
    for (unsigned e = 0; e < 16; e++) {
        Case c;
        c.s = mixed_a;
        c.t = edges_b;
        c.acc_preset = int(e % 4);
        // mfc2 r3, v1[e]; mtc2 r3, v7[15 - e]; a VSAR of each slice into the destination.
        c.ops = {enc::mfc2(3, VS, e), enc::mtc2(3, VD, 15 - e), enc::vector_op(op::VSAR, 8, 0, 0, 8 + e % 3)};
        cases.push_back(c);
    }
    expect_same_as_model(cases);
}

// ---- loads and stores -------------------------------------------------------------------------

struct MemoryCase {
    bool store;
    unsigned form;
    unsigned e;
    uint32_t address;  // before the offset; for stores, the offset into the case's own window
    int offset_units;
};

// A DMEM with a byte pattern; each load lands in a register preset to a known value (for
// LTV a whole group of eight) and is stored out; each store writes into its own window.
void expect_memory_forms_match(const std::vector<MemoryCase>& cases) {
    for (size_t first = 0; first < cases.size(); first += 20) {
        Program p;
        for (uint32_t a = 0; a < 0x200; a++) p.dmem[a] = uint8_t(a * 7 + 3);
        for (int r = 0; r < 8; r++) put_vector(p.dmem, 0x200 + 16 * r, {uint16_t(0x1111 * r), 0xDEAD, 0xBEEF, uint16_t(r), 0x8000, 0x7FFF, 0x00FF, 0xFF00});
        auto& w = p.words;
        uint32_t out = 0x300;
        for (size_t i = first; i < std::min(cases.size(), first + 20); i++) {
            const MemoryCase& c = cases[i];
            for (unsigned r = 0; r < 8; r++) w.push_back(enc::load(form::Q, 8 + r, 0, 0, int(0x20 + r)));
            const uint32_t window = 0x400 + 0x40 * uint32_t(i - first);
            w.push_back(enc::ori(1, 0, uint16_t(c.store ? window + c.address : c.address)));
            if (c.store) {
                w.push_back(enc::store(c.form, 8 + (c.e & 7), c.e, 1, c.offset_units));
            } else {
                w.push_back(enc::load(c.form, 8 + (c.e & 7), c.e, 1, c.offset_units));
                w.push_back(enc::ori(1, 0, uint16_t(out)));
                for (unsigned r = 0; r < 8; r++) w.push_back(enc::store(form::Q, 8 + r, 0, 1, int(r)));
                out += 0x80;
            }
        }
        w.push_back(enc::brk());
        w.push_back(enc::nop);
        const std::vector<uint8_t> want = model_dmem(p);
        const Translated got = translated_dmem(p.words, p.dmem);
        ASSERT_EQ(got.exit_code, 0) << got.output;
        for (uint32_t a = 0; a < 4096; a++)
            ASSERT_EQ(int(got.dmem[a]), int(want[a])) << "DMEM byte 0x" << std::hex << a << " (cases from " << std::dec << first << ")";
    }
}

TEST(VectorUnit, EveryLoadForm) {
    std::vector<MemoryCase> cases;
    const unsigned forms[] = {form::B, form::S, form::L, form::D, form::Q, form::R, form::P, form::U, form::H, form::F, form::T};
    for (unsigned f : forms)
        for (unsigned e : {0u, 1u, 7u, 8u, 14u, 15u})
            for (uint32_t misalign : {0u, 1u, 7u, 8u, 15u}) cases.push_back({false, f, e, 0x40 + misalign, 1});
    // Addresses wrap at the end of DMEM.
    cases.push_back({false, form::Q, 0, 0xFF8, 0});
    cases.push_back({false, form::R, 2, 0x004, 0});
    expect_memory_forms_match(cases);
}

TEST(VectorUnit, EveryStoreForm) {
    std::vector<MemoryCase> cases;
    const unsigned forms[] = {form::B, form::S, form::L, form::D, form::Q, form::R, form::P,
                              form::U, form::H, form::W, form::T};
    for (unsigned f : forms)
        for (unsigned e : {0u, 1u, 8u, 14u, 15u})
            for (uint32_t misalign : {0u, 1u, 8u, 15u}) cases.push_back({true, f, e, 0x10 + misalign, 0});
    for (unsigned e : {0u, 8u})
        for (uint32_t misalign : {0u, 3u, 9u}) cases.push_back({true, form::F, e, 0x10 + misalign, 0});
    expect_memory_forms_match(cases);
}

// What the RSP does not have is refused, naming the instruction.
TEST(VectorUnit, InstructionsTheRspDoesNotHaveAreRefused) {
    const struct {
        uint32_t word;
        const char* message;
    } refused[] = {
        {enc::load(12, 1, 0, 0, 0), "vector load form 12 does not exist"},
        {enc::store(31, 1, 0, 0, 0), "vector store form 31 does not exist"},
        {enc::mfc2(1, 2, 0) | 1u << 21, "an undefined coprocessor 2 move"},
    };
    for (const auto& r : refused) {
        const Translated t = translated_dmem({enc::nop, r.word, enc::brk(), enc::nop}, std::vector<uint8_t>(4096));
        EXPECT_EQ(t.exit_code, 1) << r.message;
        EXPECT_NE(t.output.find("IMEM 0x004"), std::string::npos) << t.output;
        EXPECT_NE(t.output.find(r.message), std::string::npos) << t.output;
    }
}

// A program of the kind audio microcode is made of: a loop of fractional multiplies and
// accumulations, a 32-bit clip, a reciprocal and a transposed load and store.
TEST(VectorUnit, MixedProgramWritesWhatTheModelPredicts) {
    Program p;
    for (uint32_t a = 0; a < 0x100; a++) p.dmem[a] = uint8_t(a * 13 + 5);
    std::vector<uint32_t>& w = p.words;
    w.push_back(enc::load(form::Q, 1, 0, 0, 0));
    w.push_back(enc::load(form::Q, 2, 0, 0, 1));
    w.push_back(enc::load(form::T, 16, 2, 0, 2));                 // ltv v16[2], 0x20($0)
    w.push_back(enc::ori(4, 0, 12));
    const size_t loop = w.size();
    w.push_back(enc::vector_op(op::VMULF, 3, 1, 2, 0));
    w.push_back(enc::vector_op(op::VMACF, 3, 3, 16, 4));
    w.push_back(enc::vector_op(op::VMADN, 5, 3, 17, 9));
    w.push_back(enc::vector_op(op::VCH, 6, 5, 18, 0));
    w.push_back(enc::vector_op(op::VCL, 6, 3, 19, 2));
    w.push_back(enc::vector_op(op::VRCP, 7, 4, 6, 12));
    w.push_back(enc::vector_op(op::VADD, 1, 1, 7, 0));
    w.push_back(enc::addiu(4, 4, -1));
    w.push_back(enc::bgtz(4, int16_t(int(loop) - int(w.size()) - 1)));
    w.push_back(enc::vector_op(op::VXOR, 2, 2, 6, 5));            // delay slot
    for (unsigned r = 0; r < 8; r++) w.push_back(enc::store(form::Q, 1 + r, 0, 0, int(0x10 + r)));
    w.push_back(enc::store(form::T, 16, 4, 0, 0x18));            // stv v16[4], 0x180($0)
    w.push_back(enc::brk());
    w.push_back(enc::nop);
    const std::vector<uint8_t> want = model_dmem(p);
    const Translated got = translated_dmem(w, p.dmem);
    ASSERT_EQ(got.exit_code, 0) << got.output;
    EXPECT_EQ(got.dmem, want);
    EXPECT_NE(std::vector<uint8_t>(want.begin() + 0x100, want.begin() + 0x190), std::vector<uint8_t>(0x90));
}

}  // namespace
