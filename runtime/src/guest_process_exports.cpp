// The process entry points that generated code calls (declared in kestrune_full.h).
#include <cstdio>

#include "kestrune_full.h"
#include "runtime/src/guest_process.h"
#include "runtime/src/guest_memory_access.h"

using namespace runtime;

// The guest passes its arguments in r4 to r6; each is cut to its low 32 bits.
extern "C" void main_stack_enter(std::uint8_t* rdram, recomp_context* ctx) {
    ProcessContext& pc = get_process_context(rdram, ctx);
    enter_process(pc, static_cast<std::uint32_t>(ctx->r4), static_cast<std::uint32_t>(ctx->r5),
                  static_cast<std::uint32_t>(ctx->r6));
}

extern "C" void main_context_restore(std::uint8_t* rdram, recomp_context* ctx) {
    ProcessContext& pc = get_process_context(rdram, ctx);
    restore_saved_context(pc, static_cast<std::uint32_t>(ctx->r4),
                          static_cast<std::uint32_t>(ctx->r5));
}

// Records the save that guest code just made at the address in r4, so that a later resume can be
// matched to this frame by its marker. The checks come before the table is touched.
extern "C" void kestrune_note_save(std::uint8_t* rdram, recomp_context* ctx,
                                   std::uint32_t resume_pc, std::uint64_t frame_marker) {
    ProcessContext& pc = get_process_context(rdram, ctx);
    if (ctx->r2 != 0) {
        process_fatal("save must return 0 on the direct path", resume_pc);
    }
    const auto address = static_cast<std::uint32_t>(ctx->r4);
    // The buffer's first word must already hold resume_pc, so that guest memory and the record
    // name the same return point.
    if (*guest_word_pointer(rdram, address) != resume_pc) {
        process_fatal("save ra word is not the materialized link", address);
    }
    if (pc.transfer != TransferCode::none) {
        process_fatal("save during pending transfer", 0);
    }
    SaveRecord record;
    record.owner = pc.current;
    record.frame_marker = frame_marker;
    record.resume_pc = resume_pc;
    read_save_words(pc, address, record.words);
    record_save(pc, address, record);
}

// Returns the pc to resume at, or 0 with nothing changed when no resume is pending or it is meant
// for another frame marker. A successful claim consumes the transfer, so kestrune_unwinding then
// turns false.
extern "C" std::uint32_t kestrune_claim_resume(std::uint64_t frame_marker) {
    ProcessContext* pc = find_process_context();
    if (!pc || pc->transfer != TransferCode::resume || frame_marker != pc->resume_marker) {
        return 0;
    }
    // A matching marker is not enough: the record must still exist and belong to the current
    // process and this frame.
    auto found = pc->saves.find(pc->resume_save);
    if (found == pc->saves.end() || found->second.owner != pc->current ||
        found->second.frame_marker != frame_marker) {
        process_fatal("resume ownership changed", pc->resume_save);
    }
    if (process_checks_enabled()) {
        check_registers_at_claim(*pc, found->second);
    }
    pc->transfer = TransferCode::none;
    return pc->resume_pc;
}

extern "C" void kestrune_forget_frame(std::uint64_t frame_marker) {
    ProcessContext* pc = find_process_context();
    if (!pc) {
        return;
    }
    // A frame without records has no entry here, which spares it the scan of the whole table.
    auto count = pc->saves_per_frame.find(frame_marker);
    if (count == pc->saves_per_frame.end()) {
        return;
    }
    for (auto it = pc->saves.begin(); it != pc->saves.end();) {
        auto next = std::next(it);
        // Another process's record with the same marker is kept.
        if (it->second.frame_marker == frame_marker && it->second.owner == pc->current) {
            erase_save(*pc, it);
        }
        it = next;
    }
}

extern "C" [[noreturn]] void kestrune_resume_miss(void) {
    process_fatal("claimed resume pc has no label in this function", 0);
}

extern "C" bool kestrune_unwinding(void) {
    const ProcessContext* pc = find_process_context();
    return pc && pc->transfer != TransferCode::none;
}
