// When the workload thread hands a workload on undrawn: the frames cannot keep up with the game
// (a newer workload already waited behind the last one taken, and waits behind this one too),
// and the workload's pictures are all in guest memory, from where the next frame and the
// present bring them in. A passing hitch, a paused frame or a frame whose pictures exist
// nowhere else is always drawn.
#pragma once

namespace RO64 {

class FrameSkipRule {
public:
    // For each workload taken, in order: whether it goes undrawn.
    bool skip(bool newerQueued, bool picturesInRAM, bool paused) {
        const bool skipped = newerQueued && lastTakeBehind && picturesInRAM && !paused;
        // After a skip the thread has caught up by a frame: it takes two more to skip again.
        lastTakeBehind = newerQueued && !skipped;
        return skipped;
    }

private:
    bool lastTakeBehind = false;
};

} // namespace RO64
