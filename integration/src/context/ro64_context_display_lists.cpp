// RO64Context::send_dl: one graphics task of the game, with the display-list diagnostics
// around it.
#include "integration/src/context/ro64_context.h"

#include "integration/src/context/context_log_lines.h"
#include "integration/src/diagnostics/gfx_profiler.h"
#include "integration/src/diagnostics/perf_trace.h"
#include "integration/src/display_lists/display_list_dump.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_rewrite_trace.h"
#include "ro64/hle/rsp/rsp.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Words of the task record.
constexpr size_t kTaskMicrocode = 4;
constexpr size_t kTaskMicrocodeData = 6;
constexpr size_t kTaskData = 12;
// Keeps the low 26 bits, which turns a guest address into an offset: 0x800A1000 becomes
// 0x000A1000.
constexpr uint32_t kTaskAddressMask = 0x3FFFFFF;

int64_t micros_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Writes the list to a file if a dump is due; an empty path means none is. It must run after the
// rewrite, as it compares both addresses to decide whether the drawn list needs files of its own.
void RO64Context::writeDueDump(uint32_t taskData, uint32_t listAddress, uint32_t drawnList) {
    const std::string path = services_.takeDueDisplayListDump();
    if (path.empty()) return;
    // A file that cannot be opened is passed over; the line still names it.
    if (std::FILE* file = std::fopen(path.c_str(), "w")) {
        std::fprintf(file, "# display list %u (task data 0x%08X), VI %u\n", displayListCount_, taskData, viCount_);
        dump_display_list(rdram_, listAddress, file);
        std::fclose(file);
    }
    // The addresses differ only when a rewritten list will be drawn; that list and the clamp calls
    // then go to files beside the first.
    if (drawnList != listAddress) {
        if (std::FILE* file = std::fopen((path + ".ws.txt").c_str(), "w")) {
            dump_display_list(rdram_, drawnList, file);
            std::fclose(file);
        }
        write_widescreen_clamp_dump((path + ".calls.txt").c_str());
    }
    std::fprintf(stderr, "DLDUMP dl=%u %s\n", displayListCount_, path.c_str());
}

// Compares guest memory with the ranges recorded before the list was processed. It counts changed
// lists, not changed ranges.
void RO64Context::checkRaces() {
    const DisplayListRaceResult result = check_display_list_races(rdram_, raceRanges_);
    if (!result.anyChanged()) return;
    // Counted before the test below, so the first changed list has number 1 and lists that print
    // no line still count.
    raceListCount_++;
    if (race_line_due(raceListCount_))
        std::fputs(race_line(displayListCount_, raceListCount_, result, raceRanges_.size()).c_str(), stderr);
}

void RO64Context::send_dl(const guestos::renderer::TaskRecordCopy* task) {
    // A context without a renderer drops the task and does not count it.
    if (!valid()) return;
    displayListCount_++;
    perf_event('D', displayListCount_, 0);
    perf_set_phase(kGfxPhaseDisplayLists);

    const uint32_t gameList = task->words[kTaskData] & kTaskAddressMask;
    const auto rewriteStart = std::chrono::steady_clock::now();
    // The rewritten list lies above the game's 8 MiB, in guest memory the runtime commits.
    const bool roomForRewrite = services_.rdramSize >= kWidescreenListEnd;
    const uint32_t drawnList = roomForRewrite ? rewrite_widescreen_frame(rdram_, gameList) : gameList;
    // Getting the game's own address back means that nothing was rewritten, so no rewrite time is
    // recorded.
    if (drawnList != gameList) perf_event('w', static_cast<uint64_t>(micros_since(rewriteStart)), 0);
    writeDueDump(task->words[kTaskData], gameList, drawnList);

    // The clock starts after the rewrite and the dump, so neither counts as display-list time; the
    // range recording, the delay and the race check below do.
    const auto start = std::chrono::steady_clock::now();
    application_->state->rsp->reset();
    application_->interpreter->loadUCodeGBI(task->words[kTaskMicrocode] & kTaskAddressMask,
                                            task->words[kTaskMicrocodeData] & kTaskAddressMask, true);
    const RunOptions& options = *services_.options;
    // The race check covers the game's own list: a rewritten copy is the renderer's memory.
    if (options.dl_check) record_display_list_ranges(rdram_, gameList, raceRanges_);
    // The delay lies between recording the ranges and checking them, so it widens the span in
    // which a change to the list's memory is noticed.
    if (options.dl_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.dl_delay_ms));
    application_->processDisplayLists(rdram_, drawnList, 0, true);
    // Has to follow the processing, so that changes made while the list was being drawn are found
    // too.
    if (options.dl_check) checkRaces();

    // Adds up over several lists until reportProgress prints the sum and sets it back to zero.
    displayListMicros_ += micros_since(start);
    perf_set_phase(kGfxPhaseNone);
    perf_event('d', displayListCount_, 0);
}

// With no renderer there is nothing to wait for, so the answer is true at once.
bool RO64Context::finish_dl(bool wait) {
    if (!valid()) return true;
    return application_->state->finishRenderToRAM(wait);
}
