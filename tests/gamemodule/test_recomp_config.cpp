/*
 * Tests how a ROM image becomes the symbols and hooks texts, from the hex formatting through the
 * writing of a hook table to the complete generator. The generator tests start from one synthetic
 * standard image. The failure cases patch a few words of it or shorten it and expect a precise
 * error, while the success cases look up single rows and hook sites in the generated text.
 * Addresses in the expectations therefore depend on the layout of that image and must change with
 * it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gamemodule/hex_text.h"
#include "gamemodule/hook_table.h"
#include "gamemodule/recomp_config.h"
#include "hooks_text_reader.h"
#include "synthetic_image.h"

using namespace gamemodule;
using namespace synth;

namespace {

struct Outcome {
    bool ok = false;
    RecompConfig config;
    std::string error;
};

Outcome generate(const ImageBuilder& image) {
    Outcome o;
    o.ok = generate_recomp_config(image.bytes, o.config, o.error);
    return o;
}

// Gives a pointer into the map, valid as long as the map is, or null when nothing is hooked at
// that address.
const std::string* site(const std::map<std::pair<std::string, uint32_t>, std::string>& sites, const std::string& func,
                        uint32_t vram) {
    auto it = sites.find({func, vram});
    return it == sites.end() ? nullptr : &it->second;
}

}  // namespace

TEST(HexText, PaddedAndUnpadded) {
    EXPECT_EQ(hex_text(0x40, false), "40");
    EXPECT_EQ(hex_text(0x40, true), "00000040");
    // Digits come out in upper case with no 0x prefix. Padding fills up to eight digits and
    // unpadded zero still gives one.
    EXPECT_EQ(hex_text(0x8005c140, false), "8005C140");
    EXPECT_EQ(hex_text(0, false), "0");
    EXPECT_EQ(hex_text(0xFFFFFFFF, true), "FFFFFFFF");
}

TEST(HooksText, OrderSortEscapesAndSeparators) {
    HookTable table;
    // func_B is touched first and so comes first in the text although func_A sorts before it:
    // functions keep the order of their first use.
    hook_lines_at(table, "func_B", 0x20).push_back("kestrune_safe_point(rdram, ctx, 0x20u);");
    hook_lines_at(table, "func_B", 0x20).push_back("KS_AFTER_CALL();");
    prepend_hook(table, "func_A", 0x10, "say(\"a\\b\");");
    // Lines that begin with these 19 characters move to the end of their site and keep their order
    // among themselves. Here the two safe points land behind KS_AFTER_CALL and the 18-character
    // line, though one of them was added first.
    hook_lines_at(table, "func_B", 0x20).push_back("kestrune_safe_point");  // exactly 19 characters
    hook_lines_at(table, "func_B", 0x20).push_back("kestrune_safe_poin");   // 18: an ordinary line
    // Added last but printed first, because prepending puts a line in front of those already at
    // the site.
    prepend_hook(table, "func_B", 0x20, "first();");
    EXPECT_EQ(hooks_text(table),
              "[patches]\nignored=[\"main_context_restore\",\"main_stack_enter\"]\n\n"
              "[[patches.hook]]\nfunc=\"func_B\"\nbefore_vram=0x20\n"
              "text=\"first(); KS_AFTER_CALL(); kestrune_safe_poin kestrune_safe_point(rdram, ctx, 0x20u); "
              "kestrune_safe_point\"\n"
              "\n"
              "[[patches.hook]]\nfunc=\"func_A\"\nbefore_vram=0x10\ntext=\"say(\\\"a\\\\b\\\");\"\n");
    // Even without hooks the list of ignored routines is written, followed by its blank line.
    HookTable empty;
    EXPECT_EQ(hooks_text(empty), "[patches]\nignored=[\"main_context_restore\",\"main_stack_enter\"]\n\n");
}

TEST(RecompConfig, FailuresNameTheirCause) {
    struct Case {
        const char* expected;
        std::function<void(ImageBuilder&)> change;
        // Only the first case sets its own size, one byte below the minimum; the others use the
        // full size.
        size_t size = rom_size;
    };
    // Where a count or a pattern is checked, small changes are enough: one dispatcher call too few
    // and one too many give the same error. The word at 80000440 is a backward branch, which makes
    // 80000444 its delay slot, and both JAL and JALR are refused there.
    const Case cases[] = {
        {"ROM too small", [](ImageBuilder&) {}, min_rom_size - 1},
        {"libultra name on a non-function address 80073F40",
         [](ImageBuilder& i) { CodeWriter(i, 0x80073F40).nop().nop().nop(); }},
        {"call in a delay slot at 80000444",
         [](ImageBuilder& i) { i.put(0x80000444, mips::jal(standard::after_caller_b)); }},
        {"call in a delay slot at 80000444", [](ImageBuilder& i) { i.put(0x80000444, mips::jalr(reg::t9)); }},
        {"unexpected sprite dispatcher layout", [](ImageBuilder& i) { i.put(0x8005C140, mips::nop); }},
        // Without the branch over it, the early return ends the dispatcher and a new function starts.
        {"unexpected sprite dispatcher layout", [](ImageBuilder& i) { i.put(0x8005B778, mips::nop); }},
        {"unexpected player cull code at 80060AC8", [](ImageBuilder& i) { i.put(0x80060AC8, 0x8DD90004); }},
        {"unexpected player cull code at 80060AD0", [](ImageBuilder& i) { i.put(0x80060AD0, 0x0720026A); }},
        {"unexpected player cull code at 80060AD8", [](ImageBuilder& i) { i.put(0x80060AD8, 0); }},
        {"unexpected player cull code at 80060AE0", [](ImageBuilder& i) { i.put(0x80060AE0, 0x29E10141); }},
        {"unexpected player cull code at 80060AE4", [](ImageBuilder& i) { i.put(0x80060AE4, 0x10200265); }},
        {"unexpected player cull code at 80061478", [](ImageBuilder& i) { i.put(0x80061478, 0x27BD00A8); }},
        {"unexpected player draw range",
         [](ImageBuilder& i) {  // a pointer to code right behind a return splits the function
             // The return and its delay slot fill 80061000 and 80061004, so the next word is at
             // 80061008. The pointer stored at 80078400 makes that address a function start, which
             // cuts the draw function short of its later hook site at 80061478.
             CodeWriter(i, 0x80061000).ret().word(mips::addiu(reg::v0, reg::zero, 1));
             i.put(0x80078400, 0x80061008);
         }},
        {"unexpected sprite dispatcher call count",
         [](ImageBuilder& i) { i.put(standard::dispatcher_call_sites[4], mips::nop); }},
        {"unexpected sprite dispatcher call count",
         [](ImageBuilder& i) { i.put(0x80048E60, mips::jal(standard::sprite_dispatcher)); }},
    };
    for (const Case& c : cases) {
        ImageBuilder image = standard::build_standard_image(c.size);
        c.change(image);
        // Filled in beforehand so that the checks below can tell an untouched result from one that
        // was cleared or half written.
        RecompConfig config{"old symbols", "old hooks", 7};
        std::string error;
        EXPECT_FALSE(generate_recomp_config(image.bytes, config, error)) << c.expected;
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(config.symbols_toml, "old symbols");
        EXPECT_EQ(config.hooks_toml, "old hooks");
        EXPECT_EQ(config.function_count, 7u);
    }
}

TEST(RecompConfig, SmallestImageIsAccepted) {
    Outcome small = generate(standard::build_standard_image(min_rom_size));
    ASSERT_TRUE(small.ok) << small.error;
    Outcome full = generate(standard::build_standard_image(rom_size));
    ASSERT_TRUE(full.ok) << full.error;
    // Equal texts show that the bytes beyond the minimum size have no influence on the result.
    EXPECT_EQ(small.config.symbols_toml, full.config.symbols_toml);
    EXPECT_EQ(small.config.hooks_toml, full.config.hooks_toml);
    EXPECT_EQ(full.config.function_count, 103u);
}

TEST(RecompConfig, SymbolsText) {
    Outcome o = generate(standard::build_standard_image());
    ASSERT_TRUE(o.ok) << o.error;
    const std::string& s = o.config.symbols_toml;
    // ROM offset 0x1000 maps to 0x80000400, so the function at 0x80000540 lies at offset 0x1140.
    // The section ends at 0x800A3880.
    EXPECT_EQ(s.rfind("[[section]]\nname=\"kestrune_image\"\nrom=0x1000\nvram=0x80000400\nsize=0xA3480\nfunctions=[\n"
                      "{name=\"func_80000400\",vram=0x80000400,size=0x100},\n",
                      0),
              0u);
    EXPECT_NE(s.find("{name=\"func_80000540\",vram=0x80000540,size=0x40},\n"), std::string::npos);
    EXPECT_NE(s.find("{name=\"main_context_restore\",vram=0x80068C8C,size=0x80},\n"), std::string::npos);
    // 0x800606D4 plus 0xDB0 is 0x80061484, so both player cull sites, 80060AEC and 80061478, fall
    // inside this one function.
    EXPECT_NE(s.find("{name=\"func_800606D4\",vram=0x800606D4,size=0xDB0},\n"), std::string::npos);
    // The last function runs to the end of the code region; no comma after the last row.
    EXPECT_TRUE(s.ends_with("},\n{name=\"__osSetCompare\",vram=0x80077C90,size=0x420}\n]\n"));
}

TEST(RecompConfig, PerFunctionHooks) {
    Outcome o = generate(standard::build_standard_image());
    ASSERT_TRUE(o.ok) << o.error;
    auto sites = hook_sites(o.config.hooks_toml);
    // Turns a missing site into a visible text, so that the absence of a hook can be compared like
    // any other result.
    auto text = [&](const char* func, uint32_t vram) {
        const std::string* t = site(sites, func, vram);
        return t ? *t : std::string("<none>");
    };
    // Safe points: a branch to itself, a backward branch; none forward or into another function.
    EXPECT_EQ(text("func_80000540", 0x80000544), "kestrune_safe_point(rdram, ctx, 0x80000544u);");
    // Control comes back from a call here and the word is also a backward branch, so the site
    // carries both hooks, with the safe point last.
    EXPECT_EQ(text("func_80000400", 0x80000440), "KS_AFTER_CALL(); kestrune_safe_point(rdram, ctx, 0x80000440u);");
    EXPECT_EQ(text("func_80000680", 0x80000698), "KS_AFTER_CALL();");  // a forward branch: no safe point
    EXPECT_EQ(text("func_80000680", 0x800006A0), "<none>");
    // Calls: a JALR is one, a JR is not; a call in the last two words gets nothing after it.
    EXPECT_EQ(text("func_80000600", 0x80000620), "kestrune_ws_caller(0x80000620u); KS_AFTER_CALL();");
    // Such a call would resume behind the function's last word, where the function has no
    // instruction to hook.
    EXPECT_EQ(text("func_80000580", 0x800005A0), "<none>");
    EXPECT_EQ(text("func_80000640", 0x80000654), "kestrune_ws_caller(0x80000654u); KS_AFTER_CALL();");
    EXPECT_EQ(text("func_80000640", 0x8000065C), "<none>");
    // The save routine's callers: resumable after-call hooks, also before the first save.
    const std::string cases = "case 0x8000051Cu: goto R_8000051C; case 0x8000052Cu: goto R_8000052C; ";
    // The r31 line sets the return address of the call at this site, which is the site plus 8 to
    // skip the delay slot: 0x80000514 gives 0x8000051C. The casts extend the sign to 64 bits. The
    // case list names both return points, so the hook before the first save already knows the
    // second one too.
    EXPECT_EQ(text("func_80000500", 0x80000514),
              "KS_AFTER_CALL_RESUMABLE(" + cases + "); ctx->r31 = (int64_t)(int32_t)0x8000051C;");
    // The label is the target of the goto in the case lists, and its name must match theirs. It
    // stands behind the note, so a jump to it does not record the save again.
    EXPECT_EQ(text("func_80000500", 0x8000051C),
              "kestrune_note_save(rdram, ctx, 0x8000051Cu, (uintptr_t)&hi); R_8000051C: ;");
    EXPECT_EQ(text("func_80000500", 0x80000524),
              "KS_AFTER_CALL_RESUMABLE(" + cases + "); ctx->r31 = (int64_t)(int32_t)0x8000052C;");
    EXPECT_EQ(text("func_80000500", 0x80000530), "KS_FORGET_FRAME();");
    // Fixed hooks go in front of what the site holds; the safe point stays last.
    EXPECT_EQ(text("func_80056400", 0x8005643C),
              "kestrune_ws_frame_begin(rdram, ctx); KS_AFTER_CALL(); kestrune_safe_point(rdram, ctx, 0x8005643Cu);");
    // The fixed hook runs before the frame is forgotten.
    EXPECT_EQ(text("func_8005B770", 0x8005C140), "kestrune_ws_sprite_end(rdram, ctx); KS_FORGET_FRAME();");
    EXPECT_EQ(text("func_800606D4", 0x80060AEC), "kestrune_ws_player_cull(rdram, ctx, 2);");
    EXPECT_EQ(text("func_800606D4", 0x80061478), "kestrune_ws_player_cull(rdram, ctx, 2);");

    // Library routines and the two replaced routines get no hooks of their own; a library
    // routine shows up only where it calls the sprite dispatcher.
    for (const HookEntry& e : read_hook_entries(o.config.hooks_toml)) {
        EXPECT_NE(e.func, "main_context_restore");
        EXPECT_NE(e.func, "main_stack_enter");
        if (e.func.rfind("func_", 0) != 0) {
            EXPECT_EQ(e.func, "osViSwapBuffer");
            // The whole text is compared, so a safe point or an after-call hook at the same site
            // would fail. The argument is the address of the site itself, padded to eight digits.
            EXPECT_EQ(e.text, "kestrune_ws_caller(0x" + hex_text(e.vram, true) + "u);");
        }
    }
}
