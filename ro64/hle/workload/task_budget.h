// What one graphics task may append to the workload it writes. A list that loops until the
// command budget (a branch to itself, say) could otherwise fill gigabytes with rectangles or
// vertices; past any of these limits the interpreter drops the task's remaining commands and
// the frame is drawn with what it has.
//
// The limits are far above what the console could draw in one task. Its RSP runs at 62.5 MHz
// and needs some tens of cycles per vertex and per triangle, so a whole second of it makes
// well under a million of either, and a game's frame (a task every 1/60 to 1/20 s) tens of
// thousands; an RDP rectangle costs at least two commands and a setup, a draw call a state
// change, a load the TMEM copy; games draw a few thousand draw calls, loads and rectangles
// and a handful of colour images a frame. At the limits the workload holds a few hundred MiB.
#pragma once

#include <cstdint>

#include "ro64/hle/workload/workload.h"

namespace RO64 {

class TaskBudget {
public:
    static constexpr uint64_t Vertices = 1u << 20;  // loaded by the RSP
    static constexpr uint64_t Triangles = 1u << 20; // of RSP vertices
    static constexpr uint64_t DrawCalls = 1u << 16;
    // RDP rectangles, two triangles each; a raw RDP triangle counts as half a rectangle.
    static constexpr uint64_t Rectangles = 1u << 18;
    static constexpr uint64_t Loads = 1u << 16; // TMEM loads of blocks, tiles and palettes
    static constexpr uint64_t FramebufferPairs = 256;

    // Counts from what `workload` holds now; `frame` tells one game frame's workload from
    // the next one's (the State's frame counter).
    void start(const Workload& workload, uint64_t frame);

    // True while the workload counted from is still the frame's and what the task appended
    // to it stays inside every limit. It runs every few commands, so it only compares array
    // sizes with where they may reach. False before the first start.
    bool within(uint64_t frame) const {
        if (counted == nullptr) {
            return false;
        }
        const DrawData& data = counted->drawData;
        return frame == countedFrame && data.positions.size() <= reach.positions &&
               data.faceIndices.size() <= reach.faceIndices && counted->drawCallCount <= reach.drawCalls &&
               data.rawPositions.size() <= reach.rawPositions && data.loadOperations.size() <= reach.loads &&
               counted->framebufferPairCount <= reach.pairs;
    }

    // Once `within` is false, with the workload being written: the limit that the task
    // passed, what it counts ("vertices", "draw calls", ...) and its value. A full sync inside
    // the task hands the workload over and starts another, which is counted from empty: what
    // stays null for that.
    struct Passed {
        const char* what = nullptr;
        uint64_t limit = 0;
    };
    Passed exceeded(const Workload& workload, uint64_t frame);

private:
    // Sizes of the arrays and counts: what they held, or what they may reach.
    struct Reach {
        uint64_t positions = 0;   // 3 floats a vertex
        uint64_t faceIndices = 0; // 3 a triangle
        uint64_t drawCalls = 0;
        uint64_t rawPositions = 0; // 4 floats a vertex, 6 vertices a rectangle
        uint64_t loads = 0;
        uint64_t pairs = 0;
    };

    void countFrom(const Workload& workload, const Reach& held, uint64_t frame);

    const Workload* counted = nullptr;
    Reach reach;
    uint64_t countedFrame = 0;
};

} // namespace RO64
