// Guest processes: the per-thread process table, enter, kill, restore and the fiber body.
#include "runtime/src/guest_process.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/fiber.h"
#include "runtime/src/guest_interface.h"

namespace runtime {

// Set as the last step of get_process_context, so a non-null value means the thread is already a
// fiber and its root process is ready.
thread_local ProcessContext* t_process_context = nullptr;

namespace {

std::atomic<std::uint32_t> g_live_processes{0};
std::atomic<std::uint32_t> g_peak_processes{0};

// Contexts live as long as the program; this list keeps them reachable after their
// thread has ended.
std::mutex g_contexts_mutex;
// Guarded by g_contexts_mutex; allocated by the first thread that needs it and not freed.
std::vector<ProcessContext*>* g_contexts = nullptr;

// Guest registers are 64 bits wide and hold 32-bit values sign-extended, so 0x80200000 becomes
// 0xFFFFFFFF80200000.
std::int64_t sign_extend(std::uint32_t value) {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(value));
}

void update_process_counters(const ProcessContext& pc) {
    const auto live = static_cast<std::uint32_t>(pc.processes.size());
    g_live_processes.store(live);
    std::uint32_t peak = g_peak_processes.load();
    // A failed exchange reloads peak, so the loop ends when this thread's value is stored or
    // another thread has already raised the peak to at least live.
    while (live > peak && !g_peak_processes.compare_exchange_weak(peak, live)) {
    }
}

// A fiber cannot be deleted by code still running on its stack, so finish_process only queues
// itself and the fiber resumed next does the deletion here.
void delete_finished_processes(ProcessContext& pc) {
    for (auto& process : pc.finished) {
        platform::fiber_delete(process->fiber.fiber);
        process->fiber.fiber = nullptr;
    }
    pc.finished.clear();
}

// Runs the victim once more with the kill code set, so that its host frames unwind on their own
// fiber. Its body loop then leaves, and finish_process switches back here through return_target.
void kill_process(ProcessContext& pc, GuestProcess* victim) {
    forget_process_saves(pc, victim);
    victim->return_target = pc.current;
    pc.transfer = TransferCode::kill;
    transfer_to_process(pc, victim);
    // The victim's body loop resets the code before it finishes, so anything else means the
    // unwinding did not end there.
    if (pc.transfer != TransferCode::none) {
        process_fatal("kill left pending state", 0);
    }
}

} // namespace

void process_fatal(const char* reason, std::uint32_t value) {
    std::fprintf(stderr, "FAIL: process context: %s %08X\n", reason, value);
    std::abort();
}

std::uint32_t live_process_count() {
    return g_live_processes.load();
}

std::uint32_t peak_process_count() {
    return g_peak_processes.load();
}

ProcessContext& get_process_context(std::uint8_t* rdram, recomp_context* context) {
    if (ProcessContext* pc = t_process_context) {
        if (pc->rdram != rdram || pc->context != context) {
            process_fatal("one recomp_context per OS thread (A1)", 0);
        }
        return *pc;
    }
    auto* pc = new ProcessContext;
    pc->rdram = rdram;
    pc->context = context;
    // The root represents the thread's own stack. It is not in the processes table, so it is
    // neither collected nor counted against the limit.
    pc->root.owner = pc;
    pc->root.fiber.process = &pc->root;
    pc->root.fiber.converted_thread = true;
    pc->root.fiber.fiber = platform::fiber_convert_thread();
    if (!pc->root.fiber.fiber) {
        process_fatal("ConvertThreadToFiberEx", 0);
    }
    pc->root.state = ProcessState::running;
    pc->current = &pc->root;
    {
        std::lock_guard lock(g_contexts_mutex);
        if (!g_contexts) {
            g_contexts = new std::vector<ProcessContext*>;
        }
        g_contexts->push_back(pc);
    }
    t_process_context = pc;
    return *pc;
}

// Processes are keyed by the top of their guest stack. A new process starts at once and this call
// returns when its caller's fiber is resumed; a re-entry returns immediately with the reenter code
// pending.
void enter_process(ProcessContext& pc, std::uint32_t top, std::uint32_t entry,
                   std::uint32_t argument) {
    // A pending code belongs to frames that are still unwinding, and a second transfer would
    // overwrite it.
    if (pc.transfer != TransferCode::none) {
        process_fatal("nested transfer", top);
    }
    GuestProcess* current = pc.current;
    if (current != &pc.root && current->top == top) {
        // Re-enter: the running process starts over with the new entry on its own fiber.
        current->entry = entry;
        current->argument = argument;
        // The saves point at host frames that are about to unwind, so none of them may be restored
        // later.
        forget_process_saves(pc, current);
        pc.transfer = TransferCode::reenter;
        return;
    }
    // Collection can kill the process at this very top, so it must run before the lookup.
    collect_stale_processes(pc);
    if (auto found = pc.processes.find(top); found != pc.processes.end()) {
        GuestProcess* victim = found->second.get();
        if (victim->state != ProcessState::suspended || victim == pc.current) {
            process_fatal("kill target not suspended", victim->top);
        }
        // The old process used the same guest stack, so it has to be gone before the new one
        // writes there. The kill also erases its table entry, which leaves found invalid.
        kill_process(pc, victim);
    }

    auto process = std::make_unique<GuestProcess>();
    process->owner = &pc;
    process->top = top;
    process->entry = entry;
    process->argument = argument;
    process->state = ProcessState::created;
    process->fiber.body = &process_fiber_body;
    process->fiber.process = process.get();
    // The fiber keeps the address of process->fiber, which stays valid because moving the
    // unique_ptr into the table does not move the object.
    process->fiber.fiber =
        platform::fiber_create(process_stack_bytes, &process_fiber_proc, &process->fiber);
    if (!process->fiber.fiber) {
        process_fatal("CreateFiberEx", 0);
    }
    // The new process is not in the table yet, so 512 entries are allowed and the 513th is fatal.
    if (pc.processes.size() >= process_limit) {
        dump_processes(pc);
        process_fatal("host process limit", top);
    }
    GuestProcess* target = process.get();
    if (auto& slot = pc.processes[top]) {
        platform::fiber_delete(slot->fiber.fiber);
        slot = std::move(process);
    } else {
        slot = std::move(process);
    }
    update_process_counters(pc);
    transfer_to_process(pc, target);
}

// Behaves like longjmp: reloads the saved registers from guest memory, then leaves the resume code
// pending for the recompiled frames, which unwind to the frame with the recorded marker.
void restore_saved_context(ProcessContext& pc, std::uint32_t save_address,
                           std::uint32_t value) {
    if (pc.transfer != TransferCode::none) {
        process_fatal("nested transfer", save_address);
    }
    collect_stale_processes(pc);
    auto found = pc.saves.find(save_address);
    if (found == pc.saves.end()) {
        process_fatal("restore of unrecorded or expired context", save_address);
    }
    const SaveRecord record = found->second;
    if (record.owner->state == ProcessState::finished) {
        process_fatal("restore into finished context", save_address);
    }
    if (process_checks_enabled()) {
        check_stacks_at_restore(pc, record);
    }

    recomp_context* ctx = pc.context;
    std::uint32_t words[save_word_count];
    read_save_words(pc, save_address, words);
    // A restore with value 0 yields 1, so the save site can tell a restore from the first return
    // of the save.
    ctx->r2 = sign_extend(value != 0 ? value : 1);
    ctx->r31 = sign_extend(words[0]);
    ctx->r29 = sign_extend(words[1]);
    ctx->r30 = sign_extend(words[2]);
    gpr* saved[] = {&ctx->r16, &ctx->r17, &ctx->r18, &ctx->r19,
                    &ctx->r20, &ctx->r21, &ctx->r22, &ctx->r23};
    for (int i = 0; i < 8; ++i) {
        *saved[i] = sign_extend(words[3 + i]);
    }
    ctx->r28 = sign_extend(words[11]);
    // The words come from guest memory, which the game can overwrite; a different return address
    // would no longer fit the host frame recorded for this save.
    if (static_cast<std::uint32_t>(ctx->r31) != record.resume_pc) {
        process_fatal("saved ra does not match recorded resume site", save_address);
    }

    // These fields must be complete before the switch, because the owner's fiber acts on them as
    // soon as it wakes.
    pc.transfer = TransferCode::resume;
    pc.resume_pc = record.resume_pc;
    pc.resume_save = save_address;
    pc.resume_marker = record.frame_marker;
    // When the current process owns the save there is no switch, and its own frames unwind once
    // this call returns.
    if (record.owner != pc.current) {
        transfer_to_process(pc, record.owner);
    }
}

void transfer_to_process(ProcessContext& pc, GuestProcess* target) {
    if (target == pc.current || target->state == ProcessState::running ||
        target->state == ProcessState::finished) {
        process_fatal("bad transfer target", target->top);
    }
    // The states and current change before the switch because the target starts running inside
    // fiber_switch.
    pc.current->state = ProcessState::suspended;
    target->state = ProcessState::running;
    pc.current = target;
    platform::fiber_switch(target->fiber.fiber);

    // Running again on this fiber.
    delete_finished_processes(pc);
    // An exception cannot cross from one fiber to another, so process_fiber_body stores it and it
    // is thrown again here, on the root's stack.
    if (pc.captured && pc.current == &pc.root) {
        std::exception_ptr captured = std::move(pc.captured);
        pc.captured = nullptr;
        std::rethrow_exception(captured);
    }
}

void finish_process(GuestProcess* process) {
    ProcessContext& pc = *process->owner;
    process->state = ProcessState::finished;
    forget_process_saves(pc, process);
    // A stored exception goes to the root even when another process asked for the kill. Otherwise
    // control returns to the killer.
    GuestProcess* target =
        (pc.captured || !process->return_target) ? &pc.root : process->return_target;
    // The pointer comparison leaves the entry alone if this top now belongs to a different
    // process.
    if (auto found = pc.processes.find(process->top);
        found != pc.processes.end() && found->second.get() == process) {
        // Ownership moves to the finished list because this fiber and its record are still in use
        // until the switch below.
        pc.finished.push_back(std::move(found->second));
        pc.processes.erase(found);
    }
    update_process_counters(pc);
    target->state = ProcessState::running;
    pc.current = target;
    platform::fiber_switch(target->fiber.fiber, true);
    process_fatal("finished context resumed", process->top);
}

void collect_stale_processes(ProcessContext& pc) {
    for (auto it = pc.saves.begin(); it != pc.saves.end();) {
        auto next = std::next(it);
        // Saves of the current process are kept without a test; those of others go once guest
        // memory no longer holds the recorded words.
        if (it->second.owner != pc.current && !save_matches_memory(pc, it->first, it->second)) {
            erase_save(pc, it);
        }
        it = next;
    }
    // A suspended process without a save can never run again.
    std::vector<std::uint32_t> victims;
    // Killing erases table entries, so the tops are gathered first instead of killing during this
    // iteration.
    for (const auto& [top, process] : pc.processes) {
        if (process->state == ProcessState::suspended && process->save_count == 0) {
            victims.push_back(top);
        }
    }
    if (victims.empty()) {
        return;
    }
    // The map has no fixed order; sorting makes the kills run by ascending address.
    std::sort(victims.begin(), victims.end());
    for (std::uint32_t top : victims) {
        // Each kill runs another fiber, so the victim is looked up and tested again.
        auto found = pc.processes.find(top);
        if (found == pc.processes.end()) {
            continue;
        }
        GuestProcess* victim = found->second.get();
        if (victim->state == ProcessState::suspended && victim->save_count == 0) {
            kill_process(pc, victim);
        }
    }
}

void process_fiber_proc(void* fiber_record) {
    auto* record = static_cast<ProcessFiber*>(fiber_record);
    record->body(record->process);
    // Returning from a fiber procedure would end the whole host thread, so reaching this point is
    // fatal.
    process_fatal("fiber proc returned", 0);
}

void process_fiber_body(GuestProcess* process) {
    ProcessContext& pc = *process->owner;
    try {
        for (;;) {
            pc.context->r29 = sign_extend(process->top);
            pc.context->r4 = sign_extend(process->argument);
            recomp_func_t function = get_function(process->entry);
            if (!function) {
                process_fatal("process entry target", process->entry);
            }
            function(pc.rdram, pc.context);
            const TransferCode code = pc.transfer;
            // Cleared before the code is acted on, since enter_process and restore_saved_context
            // refuse to start while one is pending.
            pc.transfer = TransferCode::none;
            if (code == TransferCode::reenter) {
                continue;
            }
            if (code == TransferCode::kill) {
                break;
            }
            // The frame with the recorded marker should have stopped the unwinding; arriving here
            // means no frame on this stack claimed it.
            if (code == TransferCode::resume) {
                process_fatal("resume frame not on this process stack", pc.resume_pc);
            }
            process_fatal("process body returned without a context transfer", process->entry);
        }
    } catch (...) {
        pc.captured = std::current_exception();
    }
    // Called after the handler has closed, so the fiber switch does not happen while an exception
    // is being handled.
    finish_process(process);
}

} // namespace runtime
