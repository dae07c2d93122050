// Synthetic N64 images for the game-code analysis and the configuration generator.
//
// A tiny MIPS encoder, a writer that lays instructions out at guest addresses of the code
// section (ROM offset 0x1000 = guest 0x80000400), and a standard image that holds every site
// the generator checks: the library routines at their addresses, the context-save routine,
// the sprite dispatcher with its twelve callers, the player draw function with its cull code,
// the object, display and cheats sites. Header only, so tests, benchmarks and tools share it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace synth {

inline constexpr size_t rom_size = 0xC00000;     // 12 MiB
inline constexpr size_t min_rom_size = 0xA4480;  // just the code section
inline constexpr uint32_t code_start = 0x80000400;
inline constexpr uint32_t code_end = 0x800780B0;
inline constexpr uint32_t data_end = 0x800A3880;

// ---- MIPS encoding -------------------------------------------------------------------

namespace reg {
inline constexpr uint32_t zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7;
inline constexpr uint32_t t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15;
inline constexpr uint32_t s0 = 16, s1 = 17, t8 = 24, t9 = 25, sp = 29, ra = 31;
}  // namespace reg

namespace mips {
inline constexpr uint32_t nop = 0;
inline constexpr uint32_t jr_ra = 0x03E00008;
inline constexpr uint32_t self_loop = 0x1000FFFF;

constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return (3u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rs, uint32_t rd = reg::ra) { return r_type(rs, 0, rd, 0, 9); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 33); }
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0); }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, imm); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, uint32_t(imm)); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(10, rs, rt, uint32_t(imm)); }
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(11, rs, rt, uint32_t(imm)); }
constexpr uint32_t lw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(35, base, rt, uint32_t(offset)); }
constexpr uint32_t sw(uint32_t rt, int32_t offset, uint32_t base) { return i_type(43, base, rt, uint32_t(offset)); }

// Branches at pc to target: the offset counts words from the delay slot.
constexpr uint32_t branch_offset(uint32_t pc, uint32_t target) { return ((target - (pc + 4)) >> 2) & 0xFFFF; }
constexpr uint32_t beq(uint32_t pc, uint32_t rs, uint32_t rt, uint32_t target) {
    return i_type(4, rs, rt, branch_offset(pc, target));
}
constexpr uint32_t bne(uint32_t pc, uint32_t rs, uint32_t rt, uint32_t target) {
    return i_type(5, rs, rt, branch_offset(pc, target));
}
constexpr uint32_t bltz(uint32_t pc, uint32_t rs, uint32_t target) { return i_type(1, rs, 0, branch_offset(pc, target)); }
constexpr uint32_t bgezal(uint32_t pc, uint32_t rs, uint32_t target) {
    return i_type(1, rs, 17, branch_offset(pc, target));
}
constexpr uint32_t beql(uint32_t pc, uint32_t rs, uint32_t rt, uint32_t target) {
    return i_type(20, rs, rt, branch_offset(pc, target));
}
constexpr uint32_t bc1t(uint32_t pc, uint32_t target) { return i_type(17, 8, 1, branch_offset(pc, target)); }
}  // namespace mips

// ---- Images ----------------------------------------------------------------------------

// A zero-filled big-endian image with the .z64 header word.
class ImageBuilder {
public:
    explicit ImageBuilder(size_t size = rom_size) : bytes(size, 0) {
        if (size >= 4) put_offset(0, 0x80371240);
    }

    static uint64_t offset_of(uint32_t address) { return uint64_t(uint32_t(address - code_start)) + 0x1000; }

    void put(uint32_t address, uint32_t word) { put_offset(offset_of(address), word); }
    uint32_t get(uint32_t address) const {
        uint64_t off = offset_of(address);
        if (off + 4 > bytes.size()) return 0;
        return (uint32_t(bytes[off]) << 24) | (uint32_t(bytes[off + 1]) << 16) | (uint32_t(bytes[off + 2]) << 8) |
               bytes[off + 3];
    }

    void save(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::vector<uint8_t> bytes;

private:
    void put_offset(uint64_t off, uint32_t word) {
        if (off + 4 > bytes.size()) return;
        bytes[off] = uint8_t(word >> 24);
        bytes[off + 1] = uint8_t(word >> 16);
        bytes[off + 2] = uint8_t(word >> 8);
        bytes[off + 3] = uint8_t(word);
    }
};

// Lays instructions out one after another from a guest address; branch helpers take their
// target address and encode it relative to where they land.
class CodeWriter {
public:
    CodeWriter(ImageBuilder& image, uint32_t pc) : image_(image), pc_(pc) {}

    uint32_t pc() const { return pc_; }
    CodeWriter& at(uint32_t pc) {
        pc_ = pc;
        return *this;
    }
    CodeWriter& word(uint32_t w) {
        image_.put(pc_, w);
        pc_ += 4;
        return *this;
    }
    CodeWriter& nop() { return word(mips::nop); }
    CodeWriter& jal(uint32_t target) { return word(mips::jal(target)).nop(); }  // with its delay slot
    CodeWriter& jal_delay(uint32_t target, uint32_t delay) { return word(mips::jal(target)).word(delay); }
    CodeWriter& jalr(uint32_t rs) { return word(mips::jalr(rs)).nop(); }
    CodeWriter& j(uint32_t target) { return word(mips::j(target)).nop(); }
    CodeWriter& beq(uint32_t rs, uint32_t rt, uint32_t target) { return word(mips::beq(pc_, rs, rt, target)).nop(); }
    CodeWriter& bne(uint32_t rs, uint32_t rt, uint32_t target) { return word(mips::bne(pc_, rs, rt, target)).nop(); }
    CodeWriter& bltz(uint32_t rs, uint32_t target) { return word(mips::bltz(pc_, rs, target)).nop(); }
    CodeWriter& ret(uint32_t delay = mips::nop) { return word(mips::jr_ra).word(delay); }
    CodeWriter& prologue(int32_t frame) {
        return word(mips::addiu(reg::sp, reg::sp, -frame)).word(mips::sw(reg::ra, frame - 4, reg::sp));
    }
    CodeWriter& epilogue(int32_t frame) {
        return word(mips::lw(reg::ra, frame - 4, reg::sp)).ret(mips::addiu(reg::sp, reg::sp, frame));
    }
    // `addiu sp, sp, -8; jr ra; addiu sp, sp, 8`: three words.
    CodeWriter& leaf() { return word(mips::addiu(reg::sp, reg::sp, -8)).ret(mips::addiu(reg::sp, reg::sp, 8)); }

private:
    ImageBuilder& image_;
    uint32_t pc_;
};

// ---- The standard image ----------------------------------------------------------------

namespace standard {

// Library routines (guest address order), the same set the generator names.
inline constexpr uint32_t libultra_addresses[] = {
    0x80068D60, 0x80068E10, 0x80068F20, 0x80069060, 0x80069090, 0x80069310, 0x80069390, 0x80069440,
    0x8006A620, 0x8006A8C0, 0x8006AA10, 0x8006AB60, 0x8006AC40, 0x8006ACB0, 0x8006AD20, 0x8006AD40,
    0x8006ADC0, 0x8006AF0C, 0x8006B06C, 0x8006B0F0, 0x8006B160, 0x8006B320, 0x8006B390, 0x8006B420,
    0x8006B4C0, 0x8006B648, 0x8006B820, 0x8006B9B0, 0x8006BA30, 0x8006BAC0, 0x8006BB84, 0x8006BC2C,
    0x8006BD20, 0x8006BF18, 0x8006BFE8, 0x8006EA80, 0x8006EBD0, 0x8006EC00, 0x8006ED50, 0x8006ED70,
    0x8006ED90, 0x8006EDD0, 0x8006F304, 0x8006F3EC, 0x8006F4EC, 0x8006F534, 0x8006F544, 0x8006F6D0,
    0x8006F830, 0x8006F8F0, 0x80072BF0, 0x80072C00, 0x80072C10, 0x80072C20, 0x80072C70, 0x80072CC0,
    0x80072D40, 0x80072DA0, 0x80073710, 0x80073720, 0x80073A40, 0x80073A80, 0x80073B10, 0x80073B40,
    0x80073BCC, 0x80073D44, 0x80073DB8, 0x80073F40, 0x80073F60, 0x80073F70, 0x800742D0, 0x800742E0,
    0x80074330, 0x80074374, 0x80074480, 0x80074560, 0x80074910, 0x80074960, 0x800749A4, 0x800749D0,
    0x80074A80, 0x80076020, 0x80077B70, 0x80077C90,
};
inline constexpr uint32_t os_create_thread = 0x8006A8C0;
inline constexpr uint32_t os_start_thread = 0x8006AA10;
inline constexpr uint32_t os_recv_mesg = 0x80068F20;
inline constexpr uint32_t os_vi_swap_buffer = 0x8006B390;  // calls the sprite dispatcher three times

// Fixed sites of the game build.
inline constexpr uint32_t context_save = 0x80068C40;
inline constexpr uint32_t main_context_restore = 0x80068C8C;
inline constexpr uint32_t main_stack_enter = 0x80068D0C;
inline constexpr uint32_t cheats_function = 0x80048E60;
inline constexpr uint32_t frame_function = 0x80056400;  // holds the frame-begin site
inline constexpr uint32_t frame_begin_site = 0x8005643C;
inline constexpr uint32_t sprite_dispatcher = 0x8005B770;
inline constexpr uint32_t sprite_dispatcher_return = 0x8005C140;
inline constexpr uint32_t object_sites[] = {0x8005FFAC, 0x800606D4, 0x80061BEC, 0x8006243C};
inline constexpr uint32_t player_draw = 0x800606D4;
inline constexpr uint32_t player_draw_end = 0x80061484;
inline constexpr uint32_t floor_function = 0x80061484;  // right behind the player draw function
inline constexpr uint32_t floor_site = 0x80061594;

// The synthetic game's own functions.
inline constexpr uint32_t entry = 0x80000400;          // found through a data pointer
inline constexpr uint32_t saving_function = 0x80000500;  // calls the context-save routine twice
inline constexpr uint32_t idle_thread = 0x80000540;      // address built by LUI/ADDIU; a self loop
inline constexpr uint32_t switch_function = 0x80000580;  // jumps through a table
inline constexpr uint32_t switch_case2 = 0x800005B4;     // a case right after an early return
inline constexpr uint32_t caller_a = 0x80000600;         // three dispatcher calls and a JALR
inline constexpr uint32_t caller_b = 0x80000640;         // three dispatcher calls, the last one in its last words
inline constexpr uint32_t after_caller_b = 0x8000065C;
inline constexpr uint32_t caller_c = 0x80000680;         // three dispatcher calls, forward and outward branches

inline constexpr uint32_t entry_pointer_word = 0x80078100;
inline constexpr uint32_t switch_table = 0x80078200;
inline constexpr uint32_t object_table = 0x80078300;

// The twelve calls of the sprite dispatcher.
inline constexpr uint32_t dispatcher_call_sites[] = {
    0x80000608, 0x80000610, 0x80000620,  // caller_a
    0x80000644, 0x8000064C, 0x80000654,  // caller_b
    0x80000680, 0x80000688, 0x80000690,  // caller_c
    0x8006B390, 0x8006B398, 0x8006B3A0,  // osViSwapBuffer
};

// Code that the dense filler must leave alone: [first, second) ranges in use.
inline constexpr std::pair<uint32_t, uint32_t> reserved_ranges[] = {
    {0x80000400, 0x80000700}, {0x80048E60, 0x80048E80}, {0x80056400, 0x80056450},
    {0x8005B770, 0x8005C148}, {0x8005FFAC, 0x8005FFC0}, {0x800606D4, 0x800615A0},
    {0x80061BEC, 0x80061C00}, {0x8006243C, 0x80062450}, {0x80068C40, 0x800780B0},
};

inline void write_library(ImageBuilder& image) {
    for (uint32_t a : libultra_addresses) {
        CodeWriter w(image, a);
        if (a == os_vi_swap_buffer) {
            w.jal(sprite_dispatcher).jal(sprite_dispatcher).jal(sprite_dispatcher).ret();
        } else if (a == os_recv_mesg) {  // a wait loop: library code gets no safe point
            w.word(mips::lw(reg::t6, 8, reg::a0)).bne(reg::t6, reg::zero, a).ret();
        } else {
            w.leaf();
        }
    }
    CodeWriter(image, context_save).prologue(0x10).word(mips::sw(reg::s0, 0, reg::a0)).epilogue(0x10);
    // The two routines the runtime replaces: a loop and a call that get no hooks.
    CodeWriter(image, main_context_restore)
        .word(mips::lw(reg::t6, 0, reg::a0))
        .bne(reg::t6, reg::zero, main_context_restore)
        .ret();
    CodeWriter(image, main_stack_enter).prologue(0x18).jal(context_save).epilogue(0x18);
}

inline void write_game(ImageBuilder& image) {
    using namespace reg;
    CodeWriter w(image, entry);
    w.prologue(0x20).jal(saving_function).jal(cheats_function).jal(frame_function);
    uint32_t loop = w.pc();  // 0x80000420
    w.jal(after_caller_b).jal(player_draw).jal(object_sites[0]);
    w.jal_delay(switch_function, mips::addiu(a0, zero, 2));
    w.bne(v0, zero, loop).epilogue(0x20);  // backward branch at 0x80000440

    w.at(saving_function).prologue(0x28);
    w.word(mips::lui(a1, 0x8000)).jal_delay(os_create_thread, mips::addiu(a1, a1, 0x0540));  // idle_thread
    w.jal(context_save).jal(os_start_thread).jal(context_save).epilogue(0x28);

    w.at(idle_thread).word(mips::addiu(sp, sp, -8)).word(mips::self_loop).nop();

    // switch (a0) through the table at switch_table; cases 0 and 2 leave through `end`.
    const uint32_t end = 0x800005C0;
    w.at(switch_function).word(mips::sltiu(at, a0, 3)).word(mips::beq(w.pc(), at, zero, end));
    w.word(mips::sll(t6, a0, 2)).word(mips::lui(at, 0x8008)).word(mips::addu(at, at, t6));
    w.word(mips::lw(t6, -0x7E00, at)).word(mips::jr(t6)).nop();
    w.word(mips::addiu(v0, zero, 1)).beq(zero, zero, end);  // case 0 at 0x800005A0
    w.ret(mips::addiu(v0, zero, 2));                          // case 1 at 0x800005AC
    w.word(mips::addiu(v0, zero, 3)).beq(zero, zero, end);  // case 2 at 0x800005B4
    w.ret();                                                  // end at 0x800005C0
    image.put(switch_table, 0x800005A0);
    image.put(switch_table + 4, 0x800005AC);
    image.put(switch_table + 8, switch_case2);
    image.put(switch_table + 12, switch_function);  // still a table word: near the jump
    image.put(switch_table + 16, cheats_function);  // too far: ends the table, a plain pointer

    w.at(caller_a).prologue(0x18).jal(sprite_dispatcher).jal(sprite_dispatcher).jalr(t9).jal(sprite_dispatcher)
        .epilogue(0x18);
    w.at(caller_b).word(mips::addiu(sp, sp, -0x18)).jal(sprite_dispatcher).jal(sprite_dispatcher)
        .jal(sprite_dispatcher);  // runs straight into the next function
    w.at(after_caller_b).word(mips::addiu(v0, zero, 0)).ret();
    w.at(caller_c).jal(sprite_dispatcher).jal(sprite_dispatcher).jal(sprite_dispatcher);
    w.bne(a0, zero, 0x800006A8).bne(a1, zero, 0x80000660).ret();  // forward, then into another function

    w.at(cheats_function).leaf();

    w.at(frame_function).prologue(0x18).at(0x80056430).word(mips::addiu(a0, a0, 1)).jal(floor_function);
    w.bne(v0, zero, 0x80056430).epilogue(0x18);  // the branch sits on the frame-begin site

    // Sprite dispatcher: an early return inside an if, a loop, the return at its fixed address.
    w.at(sprite_dispatcher).prologue(0x20).beq(a0, zero, 0x8005C138).ret();
    w.word(mips::lw(t6, 0, a0)).word(mips::addiu(a0, a0, 4)).bne(t6, zero, 0x8005B788);
    w.at(0x8005C138).word(mips::lw(ra, 0x1C, sp)).word(mips::addiu(sp, sp, 0x20)).ret();

    for (uint32_t site : object_sites)
        if (site != player_draw) w.at(site).leaf();
    image.put(object_table, object_sites[0]);
    image.put(object_table + 4, object_sites[2]);
    image.put(object_table + 8, object_sites[3]);

    // Player draw with its cull code at the fixed addresses.
    w.at(player_draw).prologue(0xA0);
    w.at(0x80060AC8).word(0x8DD90000).nop().word(0x07200269).nop().word(0x8F0F0000).nop();
    w.word(0x29E10140).word(0x10200264).nop().jal(object_sites[2]);
    w.at(0x80061474).word(mips::lw(ra, 0x9C, sp)).word(0x27BD00A0).ret();

    w.at(floor_function).word(mips::addiu(sp, sp, -0x18)).at(floor_site).word(mips::addiu(v0, zero, 7));
    w.ret(mips::addiu(sp, sp, 0x18));

    image.put(entry_pointer_word, entry);
}

// The standard image: every fixed site in place, twelve dispatcher calls.
inline ImageBuilder build_standard_image(size_t size = rom_size) {
    ImageBuilder image(size);
    write_library(image);
    write_game(image);
    return image;
}

}  // namespace standard

// ---- Dense filler for benchmarks ------------------------------------------------------------

// Fills the free parts of [from, to) with small functions that call each other, loop, and
// are partly reached only through pointers in the data region (from pointer_area on).
// Returns the number of functions written.
inline size_t fill_dense_code(ImageBuilder& image, uint32_t from, uint32_t to, uint32_t pointer_area) {
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    auto reserved = [](uint32_t a, uint32_t b) {
        for (auto [lo, hi] : standard::reserved_ranges)
            if (a < hi && b > lo) return true;
        return false;
    };
    std::vector<uint32_t> written;
    uint32_t pc = from;
    while (pc + 0x200 < to) {
        uint32_t words = 8 + next() % 48;
        uint32_t size = words * 4 + 8;
        if (reserved(pc, pc + size + 0x40)) {
            pc += 0x100;
            continue;
        }
        CodeWriter w(image, pc);
        w.prologue(0x20);
        uint32_t loop = w.pc();
        while (w.pc() < pc + words * 4 - 16) {
            uint32_t kind = next() % 8;
            if (kind == 0 && !written.empty()) {
                w.jal(written[next() % written.size()]);
            } else if (kind == 1) {
                w.word(mips::lui(reg::t0, 0x8001 + next() % 4)).word(mips::addiu(reg::t0, reg::t0, int32_t(next() % 0x100) * 4));
            } else {
                w.word(mips::addiu(reg::t1, reg::t1, int32_t(next() % 100) + 1));
            }
        }
        w.bne(reg::t1, reg::zero, loop).epilogue(0x20);
        written.push_back(pc);
        pc = w.pc() + 4 * (next() % 8);
    }
    for (size_t i = 0; i < written.size() && pointer_area + 4 * (i / 7) < data_end; i += 7)
        image.put(pointer_area + uint32_t(4 * (i / 7)), written[i]);
    return written.size();
}

}  // namespace synth
