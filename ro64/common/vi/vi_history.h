// The last three VI snapshots with the frame count of each, and the last three numbers of
// retraces between game frames, from which the game's frame rate is read.
#pragma once

#include <cstdint>

#include "ro64/common/vi/vi_register_snapshot.h"

namespace RO64 {

class VIHistory {
public:
    struct Entry {
        VIRegisterSnapshot vi;
        uint32_t frameCount = 0;
    };

    void pushVI(const VIRegisterSnapshot& vi, uint32_t frameCount);
    const Entry& getVI() const { return entries[entryIndex]; }
    // The three entries in storage order, 0 to 2.
    const Entry& entry(uint32_t index) const { return entries[index % 3]; }
    // Retraces between the last two game frames.
    void pushInterval(uint32_t interval);
    // 60 divided by the interval when the last three were equal and not 0; else 0.
    uint32_t frameRate() const;

private:
    Entry entries[3];
    uint32_t intervals[3] = {};
    int32_t entryIndex = 0;
    int32_t intervalIndex = 0;
};

} // namespace RO64
