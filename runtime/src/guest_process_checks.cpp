// Diagnostics of the process code: the stack and register self-checks that
// KESTRUNE_PROCESS_RUN switches on, and the process dump at the process limit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/src/guest_process.h"

namespace runtime {

namespace {

constexpr std::uint32_t guest_stack_floor = 0x80000000u;
// Exclusive end of the 8 MiB range; a stack top may equal it because the top lies one past the
// highest stack byte.
constexpr std::uint32_t guest_stack_ceiling = 0x80800000u;

// The mask drops the three segment bits, so 0x80200000 becomes offset 0x200000. The result is not
// range-checked here.
const std::uint8_t* guest_bytes(const ProcessContext& pc, std::uint32_t address) {
    return pc.rdram + (address & 0x1FFFFFFFu);
}

} // namespace

// The presence of the variable is enough; its value is not examined.
bool process_checks_enabled() {
    return std::getenv("KESTRUNE_PROCESS_RUN") != nullptr;
}

// Copies the guest stack of the process being left, then compares the owner's stack with the copy
// taken when it was left. A restore within one process switches no stacks and is skipped.
void check_stacks_at_restore(ProcessContext& pc, const SaveRecord& record) {
    if (record.owner == pc.current) {
        return;
    }
    GuestProcess* current = pc.current;
    if (current != &pc.root) {
        const auto sp = static_cast<std::uint32_t>(pc.context->r29);
        // Besides catching a stray stack pointer, sp <= top keeps the size below from going
        // negative: top 0x80201000 and sp 0x80200F00 give 0x100 bytes.
        if (sp < guest_stack_floor || sp > current->top || current->top > guest_stack_ceiling) {
            process_fatal("guest stack bounds", sp);
        }
        const std::uint8_t* bytes = guest_bytes(pc, sp);
        current->saved_sp = sp;
        current->stack_copy.assign(bytes, bytes + (current->top - sp));
        current->has_stack_copy = true;
    }
    const GuestProcess* owner = record.owner;
    // The root has no recorded top and so no copy, and a process not yet left through a restore
    // has none either.
    if (owner != &pc.root && owner->has_stack_copy) {
        const std::size_t size = owner->stack_copy.size();
        if (size != 0 &&
            std::memcmp(guest_bytes(pc, owner->saved_sp), owner->stack_copy.data(), size) != 0) {
            process_fatal("suspended guest stack changed", owner->saved_sp);
        }
        std::printf("PROCESS STACK PASS sp=%08X top=%08X bytes=%zu\n", owner->saved_sp,
                    owner->top, size);
        std::fflush(stdout);
    }
}

void check_registers_at_claim(const ProcessContext& pc, const SaveRecord& record) {
    const recomp_context* ctx = pc.context;
    // The order must match the save buffer: ra, sp, fp, s0 to s7, gp. Only the low 32 bits are
    // compared, as the buffer holds words.
    const gpr registers[save_word_count] = {ctx->r31, ctx->r29, ctx->r30, ctx->r16,
                                            ctx->r17, ctx->r18, ctx->r19, ctx->r20,
                                            ctx->r21, ctx->r22, ctx->r23, ctx->r28};
    for (int i = 0; i < save_word_count; ++i) {
        if (static_cast<std::uint32_t>(registers[i]) != record.words[i]) {
            process_fatal("resume register differs from original save", record.resume_pc);
        }
    }
    std::printf("PROCESS REGISTERS PASS pc=%08X words=%d\n", record.resume_pc, save_word_count);
    std::fflush(stdout);
}

// Sorts processes and saves because the maps have no fixed order. Saves owned by the root are not
// printed, since the root is not in the table.
void dump_processes(const ProcessContext& pc) {
    std::vector<const GuestProcess*> processes;
    for (const auto& entry : pc.processes) {
        processes.push_back(entry.second.get());
    }
    std::sort(processes.begin(), processes.end(),
              [](const GuestProcess* a, const GuestProcess* b) { return a->top < b->top; });
    for (const GuestProcess* process : processes) {
        std::fprintf(stderr, "  process top=%08X entry=%08X a0=%08X state=%d saves:", process->top,
                     process->entry, process->argument, static_cast<int>(process->state));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> saves;
        for (const auto& [address, record] : pc.saves) {
            if (record.owner == process) {
                saves.emplace_back(address, record.resume_pc);
            }
        }
        std::sort(saves.begin(), saves.end());
        for (const auto& [address, resume_pc] : saves) {
            std::fprintf(stderr, " %08X->%08X", address, resume_pc);
        }
        std::fprintf(stderr, "\n");
    }
}

} // namespace runtime
