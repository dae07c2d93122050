// The game's cooperative processes. Each process has its own guest stack in RDRAM and
// runs on its own fiber of the host thread that runs its guest thread; guest context
// saves are recorded with the host frame that made them, and a restore unwinds the
// recompiled frames up to that frame (on the owner's fiber). Every inconsistency is
// fatal. The exports for generated code are declared in kestrune_full.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kestrune/recomp.h"

namespace platform {
struct Fiber;
}

namespace runtime {

struct GuestProcess;
struct ProcessContext;

enum class ProcessState : std::uint8_t { created = 0, running = 1, suspended = 2, finished = 3 };

// What recompiled frames are unwinding for.
enum class TransferCode : std::uint8_t { none = 0, resume = 1, reenter = 2, kill = 3 };

struct ProcessFiber {
    platform::Fiber* fiber = nullptr;
    bool converted_thread = false;
    void (*body)(GuestProcess*) = nullptr;
    GuestProcess* process = nullptr;
};

struct GuestProcess {
    ProcessContext* owner = nullptr;
    ProcessFiber fiber;
    std::uint32_t top = 0;
    std::uint32_t entry = 0;
    std::uint32_t argument = 0;
    ProcessState state = ProcessState::created;
    GuestProcess* return_target = nullptr;
    // Saves in the save table that this process owns.
    std::uint32_t save_count = 0;
    // Diagnostics: the guest stack as the process left it when it was last suspended.
    std::uint32_t saved_sp = 0;
    bool has_stack_copy = false;
    std::vector<std::uint8_t> stack_copy;
};

// Number of guest words in a save buffer: ra, sp, fp, s0 to s7, gp.
inline constexpr int save_word_count = 12;

struct SaveRecord {
    GuestProcess* owner = nullptr;
    std::uint64_t frame_marker = 0;
    std::uint32_t resume_pc = 0;
    std::uint32_t words[save_word_count] = {};
};

struct ProcessContext {
    std::uint8_t* rdram = nullptr;
    recomp_context* context = nullptr;
    GuestProcess root;
    GuestProcess* current = nullptr;
    std::unordered_map<std::uint32_t, std::unique_ptr<GuestProcess>> processes;
    std::unordered_map<std::uint32_t, SaveRecord> saves;
    // Number of saves per frame marker, so that a return of a frame without saves
    // costs one lookup.
    std::unordered_map<std::uint64_t, std::uint32_t> saves_per_frame;
    TransferCode transfer = TransferCode::none;
    std::uint32_t resume_pc = 0;
    std::uint32_t resume_save = 0;
    std::uint64_t resume_marker = 0;
    std::exception_ptr captured;
    std::vector<std::unique_ptr<GuestProcess>> finished;
};

// Live processes per host thread.
inline constexpr std::size_t process_limit = 512;
// Host stack of a process fiber. Its pages are backed only when first touched, so a
// process costs the few pages its deepest call chain reaches.
inline constexpr std::size_t process_stack_bytes = 0x100000;

// The calling thread's process context, created (and the thread made a fiber) on first
// use. A thread serves one RDRAM base and one register record.
ProcessContext& get_process_context(std::uint8_t* rdram, recomp_context* context);

// The calling thread's process context, or null before its first use.
extern thread_local ProcessContext* t_process_context;
inline ProcessContext* find_process_context() {
    return t_process_context;
}

void enter_process(ProcessContext& pc, std::uint32_t top, std::uint32_t entry,
                   std::uint32_t argument);
void restore_saved_context(ProcessContext& pc, std::uint32_t save_address,
                           std::uint32_t value);
void transfer_to_process(ProcessContext& pc, GuestProcess* target);
[[noreturn]] void finish_process(GuestProcess* process);
void collect_stale_processes(ProcessContext& pc);
void forget_process_saves(ProcessContext& pc, const GuestProcess* process);
void process_fiber_proc(void* fiber_record);
void process_fiber_body(GuestProcess* process);

// "FAIL: process context: <reason> <value>" on standard error, then abort.
[[noreturn]] void process_fatal(const char* reason, std::uint32_t value);

// Live processes (the size of the last changed process table) and their peak.
std::uint32_t live_process_count();
std::uint32_t peak_process_count();

// Save table upkeep (guest_process_saves.cpp).
void record_save(ProcessContext& pc, std::uint32_t address, const SaveRecord& record);
void erase_save(ProcessContext& pc, std::unordered_map<std::uint32_t, SaveRecord>::iterator it);
bool save_matches_memory(const ProcessContext& pc, std::uint32_t address,
                         const SaveRecord& record);
void read_save_words(const ProcessContext& pc, std::uint32_t address,
                     std::uint32_t (&words)[save_word_count]);

// Diagnostics switched on by KESTRUNE_PROCESS_RUN (guest_process_checks.cpp).
bool process_checks_enabled();
void check_stacks_at_restore(ProcessContext& pc, const SaveRecord& record);
void check_registers_at_claim(const ProcessContext& pc, const SaveRecord& record);
void dump_processes(const ProcessContext& pc);

} // namespace runtime
