// The save table of a thread's processes: records of guest context saves with the host
// frame that made them.
#include "runtime/src/guest_process.h"

#include "runtime/src/guest_memory_access.h"

namespace runtime {

void read_save_words(const ProcessContext& pc, std::uint32_t address,
                     std::uint32_t (&words)[save_word_count]) {
    for (int i = 0; i < save_word_count; ++i) {
        words[i] = *guest_word_pointer(pc.rdram, address + 4u * static_cast<std::uint32_t>(i));
    }
}

// One differing word is enough to show that the buffer no longer holds the recorded save.
bool save_matches_memory(const ProcessContext& pc, std::uint32_t address,
                         const SaveRecord& record) {
    std::uint32_t words[save_word_count];
    read_save_words(pc, address, words);
    for (int i = 0; i < save_word_count; ++i) {
        if (words[i] != record.words[i]) {
            return false;
        }
    }
    return true;
}

// Keeps three things in step: the record under its buffer address, the count per frame marker and
// the owner's save_count. Saving again into a frame's only buffer takes its count from 1 to 0,
// drops the entry, then recreates it at 1.
void record_save(ProcessContext& pc, std::uint32_t address, const SaveRecord& record) {
    auto [slot, inserted] = pc.saves.try_emplace(address, record);
    if (!inserted) {
        // A new save into a buffer replaces the earlier record in place.
        SaveRecord& earlier = slot->second;
        if (auto count = pc.saves_per_frame.find(earlier.frame_marker);
            count != pc.saves_per_frame.end() && --count->second == 0) {
            pc.saves_per_frame.erase(count);
        }
        // The earlier owner and marker are reached through the old record, so both counts are
        // lowered before it is overwritten.
        --earlier.owner->save_count;
        earlier = record;
    }
    ++pc.saves_per_frame[record.frame_marker];
    ++record.owner->save_count;
}

// Invalidates `it`, so callers that loop take the next iterator first. The counts are lowered
// before the erase because they are found through the record.
void erase_save(ProcessContext& pc, std::unordered_map<std::uint32_t, SaveRecord>::iterator it) {
    if (auto count = pc.saves_per_frame.find(it->second.frame_marker);
        count != pc.saves_per_frame.end() && --count->second == 0) {
        pc.saves_per_frame.erase(count);
    }
    --it->second.owner->save_count;
    pc.saves.erase(it);
}

// The owner's save_count lets a process without records skip the scan.
void forget_process_saves(ProcessContext& pc, const GuestProcess* process) {
    if (process->save_count == 0) {
        return;
    }
    for (auto it = pc.saves.begin(); it != pc.saves.end();) {
        auto next = std::next(it);
        if (it->second.owner == process) {
            erase_save(pc, it);
        }
        it = next;
    }
}

} // namespace runtime
