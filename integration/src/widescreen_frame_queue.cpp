/*
 * Collects game frames on one side and hands them out by display-list address on the other. A
 * frame is opened first, then the floor mark and sprite calls go to the newest one, until a take
 * moves the matching frame out with its sprite list.
 */
#include "integration/src/widescreen_frame_queue.h"

#include <deque>
#include <mutex>
#include <utility>

namespace {

std::mutex widescreenMutex;
std::deque<WidescreenFrame> widescreenFrames; // oldest first

} // namespace

void begin_widescreen_frame(uint32_t display_list) {
    std::lock_guard lock(widescreenMutex);
    WidescreenFrame frame;
    frame.displayList = display_list;
    widescreenFrames.push_back(std::move(frame));
    while (widescreenFrames.size() > kMaxWidescreenFrames) widescreenFrames.pop_front();
}

void note_widescreen_floor(int32_t camera_x) {
    std::lock_guard lock(widescreenMutex);
    // Empty before the first frame and also after a take that removed the newest one.
    if (widescreenFrames.empty()) return;
    widescreenFrames.back().floorSeen = true;
    widescreenFrames.back().cameraX = camera_x;
}

bool widescreen_floor_frame_open() {
    std::lock_guard lock(widescreenMutex);
    return !widescreenFrames.empty() && widescreenFrames.back().floorSeen;
}

void append_widescreen_sprite_call(const SpriteCall& call) {
    std::lock_guard lock(widescreenMutex);
    if (widescreenFrames.empty()) return;
    widescreenFrames.back().spriteCalls.push_back(call);
}

WidescreenFrame take_widescreen_frame(uint32_t list_address) {
    std::lock_guard lock(widescreenMutex);
    for (auto it = widescreenFrames.begin(); it != widescreenFrames.end(); ++it) {
        // Unsigned: a pointer below the list wraps to a large distance and does not match.
        const uint32_t distance = (it->displayList & 0x7FFFFFu) - list_address;
        if (distance < 1024u) {
            WidescreenFrame frame = std::move(*it);
            // The frame is moved out first, because this erase destroys its slot.
            widescreenFrames.erase(widescreenFrames.begin(), it + 1);
            return frame;
        }
    }
    return {};
}
