/*
 * Turns a ROM image into the recompiler's symbol list and hook texts. The code analysis supplies
 * the function ranges; these become the symbols text and then guide two passes over one HookTable,
 * first the hooks that follow from each function's instructions, then those at fixed addresses.
 * The fixed addresses fit one particular image, so several checks compare the code and the ranges
 * found with what is expected. A failed check throws Failure, which generate_recomp_config turns
 * into its error text, leaving config unchanged.
 */
#include "gamemodule/recomp_config.h"

#include <vector>

#include "gamemodule/code_analysis.h"
#include "gamemodule/code_section.h"
#include "gamemodule/function_names.h"
#include "gamemodule/hex_text.h"
#include "gamemodule/hook_table.h"
#include "gamemodule/mips_instructions.h"
#include "gamemodule/rom_words.h"

namespace gamemodule {

namespace {

// Thrown by the helpers here and caught in generate_recomp_config; other exception types pass
// through to its caller.
struct Failure {
    std::string message;
};

// The range's end is exclusive, so a function from 0x80000400 to 0x80000430 is listed with a size
// of 0x30 bytes.
std::string symbols_text(const std::vector<FunctionRange>& functions) {
    std::string text =
        "[[section]]\nname=\"kestrune_image\"\nrom=0x1000\nvram=0x80000400\nsize=0xA3480\nfunctions=[\n";
    for (size_t i = 0; i < functions.size(); ++i) {
        const FunctionRange& f = functions[i];
        text += "{name=\"" + guest_function_name(f.start) + "\",vram=0x" + hex_text(f.start, false) +
                ",size=0x" + hex_text(f.end - f.start, false) + "}";
        text += i + 1 < functions.size() ? ",\n" : "\n";
    }
    text += "]\n";
    return text;
}

bool is_call(uint32_t w) { return is_jal(w) || is_jalr(w); }

// A JALR takes its target from a register, so a save call made that way is not recognised here.
bool is_save_call(uint32_t pc, uint32_t w) { return is_jal(w) && jal_target(pc, w) == context_save_address; }

// Safe points in loops, frame bookkeeping at returns and after calls, and the save/resume
// pair around each call of the context-save routine.
void place_function_hooks(std::span<const uint8_t> image, const FunctionRange& f, HookTable& hooks) {
    const std::string name = guest_function_name(f.start);

    // Collected in a pass of its own because a call early in the function needs the resume
    // addresses of save calls further down. A call at 0x80001000 resumes at 0x80001008, past its
    // delay slot.
    std::string cases;
    for (uint32_t p = f.start; p < f.end; p += 4) {
        if (is_save_call(p, read_rom_word(image, p))) {
            std::string ret = hex_text(p + 8, true);
            cases += "case 0x" + ret + "u: goto R_" + ret + "; ";
        }
    }

    for (uint32_t p = f.start; p < f.end; p += 4) {
        uint32_t w = read_rom_word(image, p);
        uint32_t target = 0;
        // A target at or before the branch, within the function, marks a loop. A branch at
        // 0x80001010 with offset -4 goes to 0x80001010 + 4 - 16 = 0x80001004 and gets a safe
        // point; a forward branch gets none.
        if (branch_target(p, w, target) && target >= f.start && target <= p)
            hook_lines_at(hooks, name, p).push_back("kestrune_safe_point(rdram, ctx, 0x" + hex_text(p, false) + "u);");
        if (w == mips_return) hook_lines_at(hooks, name, p).push_back("KS_FORGET_FRAME();");
        if (!is_call(w)) continue;
        // The hooks below rely on control coming back at p + 8 in straight order, which a call in
        // a delay slot does not give. The first word is exempt, as its predecessor lies outside
        // the function.
        if (p != f.start && has_delay_slot(read_rom_word(image, p - 4)))
            throw Failure{"call in a delay slot at " + hex_text(p, true)};
        // The end is exclusive: a return address at or past it is not in this function, so no hook
        // can be placed there.
        if (p + 8 >= f.end) continue;
        if (is_save_call(p, w)) {
            // Sets the return address register ahead of the call. The int32_t cast sign-extends it
            // as a 64-bit register holds it: 0x80001008 becomes 0xFFFFFFFF80001008.
            hook_lines_at(hooks, name, p).push_back("ctx->r31 = (int64_t)(int32_t)0x" + hex_text(p + 8, false) + ";");
            std::string ret = hex_text(p + 8, true);
            // The label matches the one in the cases text and stands after the note call, so a
            // jump to it does not note the save again. The lone semicolon gives the label the
            // statement that C requires.
            hook_lines_at(hooks, name, p + 8)
                .push_back("kestrune_note_save(rdram, ctx, 0x" + ret + "u, (uintptr_t)&hi); R_" + ret + ": ;");
        } else if (cases.empty()) {
            hook_lines_at(hooks, name, p + 8).push_back("KS_AFTER_CALL();");
        } else {
            // In a function with save calls, the hook after an ordinary call also carries the list
            // of resume labels.
            hook_lines_at(hooks, name, p + 8).push_back("KS_AFTER_CALL_RESUMABLE(" + cases + ");");
        }
    }
}

// Falls back to the site itself as the start when no function contains it.
std::string containing_function_name(const std::vector<FunctionRange>& functions, uint32_t site) {
    std::optional<uint32_t> start = containing_function_start(functions, site);
    return guest_function_name(start ? *start : site);
}

void check_sprite_dispatcher(std::span<const uint8_t> image, const std::vector<FunctionRange>& functions) {
    std::optional<uint32_t> ret_owner = containing_function_start(functions, sprite_dispatcher_return);
    std::optional<uint32_t> start_owner = containing_function_start(functions, sprite_dispatcher_start);
    // An empty optional compares unequal to an address, so a site outside the known functions is
    // rejected by the same tests.
    if (read_rom_word(image, sprite_dispatcher_return) != mips_return || ret_owner != sprite_dispatcher_start ||
        start_owner != sprite_dispatcher_start)
        throw Failure{"unexpected sprite dispatcher layout"};
}

// The cull hooks go to fixed addresses in this code; with other instructions there they would land
// in the wrong places.
void check_player_cull_code(std::span<const uint8_t> image) {
    struct ExpectedWord {
        uint32_t address;
        uint32_t word;
    };
    static constexpr ExpectedWord expected[] = {
        {0x80060AC8, 0x8DD90000}, {0x80060AD0, 0x07200269}, {0x80060AD8, 0x8F0F0000},
        {0x80060AE0, 0x29E10140}, {0x80060AE4, 0x10200264}, {0x80061478, 0x27BD00A0},
    };
    for (const ExpectedWord& e : expected)
        if (read_rom_word(image, e.address) != e.word)
            throw Failure{"unexpected player cull code at " + hex_text(e.address, true)};
}

void place_fixed_hooks(std::span<const uint8_t> image, const std::vector<FunctionRange>& functions,
                       HookTable& hooks) {
    check_sprite_dispatcher(image, functions);

    static constexpr std::pair<uint32_t, const char*> display_hooks[] = {
        {0x8005643C, "kestrune_ws_frame_begin(rdram, ctx);"},
        {0x80061594, "kestrune_ws_floor(rdram, ctx);"},
        {sprite_dispatcher_start, "kestrune_ws_sprite_begin(rdram, ctx);"},
        {sprite_dispatcher_return, "kestrune_ws_sprite_end(rdram, ctx);"},
    };
    // These sites may lie inside a function, so the owner is looked up. The object sites below are
    // used directly as function starts.
    for (const auto& [site, text] : display_hooks)
        prepend_hook(hooks, containing_function_name(functions, site), site, text);

    static constexpr uint32_t object_sites[] = {0x8005FFAC, player_draw_start, 0x80061BEC, 0x8006243C};
    for (uint32_t site : object_sites)
        prepend_hook(hooks, guest_function_name(site), site,
                     "kestrune_ws_object(rdram, ctx->r4, 0x" + hex_text(site, true) + "u);");

    check_player_cull_code(image);

    bool range_found = false;
    for (const FunctionRange& f : functions)
        if (f.start == player_draw_start && f.end == player_draw_end) range_found = true;
    // Both ends must match, since the cull hooks are all filed under this function's name.
    if (!range_found) throw Failure{"unexpected player draw range"};

    static constexpr std::pair<uint32_t, int> cull_hooks[] = {
        {0x80060AD0, 0}, {0x80060AE0, 1}, {0x80060AEC, 2}, {0x80061478, 2}};
    const std::string player_draw = guest_function_name(player_draw_start);
    for (const auto& [site, argument] : cull_hooks)
        prepend_hook(hooks, player_draw, site, "kestrune_ws_player_cull(rdram, ctx, " + std::to_string(argument) + ");");

    prepend_hook(hooks, guest_function_name(cheats_hook_address), cheats_hook_address,
                 "kestrune_cheats_matchup(rdram, ctx);");

    // Finds the direct calls of the sprite dispatcher in the listed functions and passes each
    // call's own address to its hook. An unexpected total stops the generation.
    int callers = 0;
    for (const FunctionRange& f : functions) {
        for (uint32_t p = f.start; p < f.end; p += 4) {
            uint32_t w = read_rom_word(image, p);
            if (!is_jal(w) || jal_target(p, w) != sprite_dispatcher_start) continue;
            prepend_hook(hooks, guest_function_name(f.start), p, "kestrune_ws_caller(0x" + hex_text(p, true) + "u);");
            ++callers;
        }
    }
    if (callers != sprite_dispatcher_call_count) throw Failure{"unexpected sprite dispatcher call count"};
}

}  // namespace

bool generate_recomp_config(std::span<const uint8_t> image, RecompConfig& config, std::string& error) {
    if (image.size() < min_image_size) {
        error = "ROM too small";
        return false;
    }
    try {
        CodeAnalysis analysis = analyse_game_code(image);
        // A name whose address is not a call target shows that the table and the image do not
        // agree.
        for (const auto& [address, name] : libultra_function_names)
            if (analysis.call_targets.count(address) == 0)
                throw Failure{"libultra name on a non-function address " + hex_text(address, true)};

        std::string symbols = symbols_text(analysis.functions);

        HookTable hooks;
        for (const FunctionRange& f : analysis.functions) {
            // Functions skipped here still appear in the symbols, and the fixed hooks can still
            // reach them.
            if (libultra_function_names.count(f.start) != 0 || f.start == main_context_restore_address ||
                f.start == main_stack_enter_address)
                continue;
            place_function_hooks(image, f, hooks);
        }
        place_fixed_hooks(image, analysis.functions, hooks);

        // Assigned after the last check that can throw Failure, so symbols and hooks are handed
        // over as a matching pair.
        config.symbols_toml = std::move(symbols);
        config.hooks_toml = hooks_text(hooks);
        config.function_count = analysis.functions.size();
        return true;
    } catch (const Failure& failure) {
        error = failure.message;
        return false;
    }
}

}  // namespace gamemodule
