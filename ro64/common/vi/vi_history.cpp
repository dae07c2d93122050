/*
 * Keeps two independent rings of three, each with an index that moves on before the write and so
 * names the newest entry.
 */
#include "ro64/common/vi/vi_history.h"

namespace RO64 {

void VIHistory::pushVI(const VIRegisterSnapshot& vi, uint32_t frameCount) {
    entryIndex = (entryIndex + 1) % 3;
    entries[entryIndex] = {vi, frameCount};
}

void VIHistory::pushInterval(uint32_t interval) {
    intervalIndex = (intervalIndex + 1) % 3;
    intervals[intervalIndex] = interval;
}

uint32_t VIHistory::frameRate() const {
    if (intervals[0] == 0 || intervals[0] != intervals[1] || intervals[1] != intervals[2]) {
        return 0;
    }
    // Integer division: an interval of 2 gives 30, 3 gives 20, and more than 60 gives 0.
    return 60 / intervals[0];
}

} // namespace RO64
