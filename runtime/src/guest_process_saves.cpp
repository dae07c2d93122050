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

void record_save(ProcessContext& pc, std::uint32_t address, const SaveRecord& record) {
    if (auto found = pc.saves.find(address); found != pc.saves.end()) {
        erase_save(pc, found);
    }
    pc.saves.emplace(address, record);
    ++pc.saves_per_frame[record.frame_marker];
}

void erase_save(ProcessContext& pc, std::unordered_map<std::uint32_t, SaveRecord>::iterator it) {
    if (auto count = pc.saves_per_frame.find(it->second.frame_marker);
        count != pc.saves_per_frame.end() && --count->second == 0) {
        pc.saves_per_frame.erase(count);
    }
    pc.saves.erase(it);
}

void forget_process_saves(ProcessContext& pc, const GuestProcess* process) {
    for (auto it = pc.saves.begin(); it != pc.saves.end();) {
        auto next = std::next(it);
        if (it->second.owner == process) {
            erase_save(pc, it);
        }
        it = next;
    }
}

} // namespace runtime
