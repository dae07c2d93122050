/*
 * Steps through a display list one command at a time, keeping a cursor, a return stack and the
 * segment table. next() reads a command and then applies its effect on that state, while
 * takeParameters() only reads, so parameter words are never mistaken for commands. Both count
 * towards the same limit.
 */
#include "integration/src/display_lists/display_list_walker.h"

#include "integration/src/rdram_reads.h"

namespace {

constexpr uint32_t kGameRdramMask = 0x7FFFFF;
constexpr uint8_t kPushReturnAddress = 0;

} // namespace

DisplayListWalker::DisplayListWalker(const uint8_t* rdram, uint32_t address, uint32_t offset_mask)
    : rdram_(rdram), offsetMask_(offset_mask), cursor_(address & offset_mask) {}

// With segment 6 at 0x200000, 0x06001000 gives 0x06201000, and the mask drops the segment number
// to leave 0x201000.
uint32_t DisplayListWalker::resolve(uint32_t segmented) const {
    return (segmented + segments_[(segmented >> 24) & 15]) & kGameRdramMask;
}

bool DisplayListWalker::read(DisplayListCommand& command) {
    if (commandCount_ >= kCommandLimit) {
        stoppedAtLimit_ = true;
        return false;
    }
    commandCount_++;
    command.offset = cursor_;
    command.w0 = rdram_word(rdram_, cursor_ & offsetMask_);
    command.w1 = rdram_word(rdram_, (cursor_ + 4) & offsetMask_);
    command.depth = static_cast<uint32_t>(returnStack_.size());
    // Advanced before follow() runs, so a call pushes the address of the command after it.
    cursor_ += 8;
    return true;
}

bool DisplayListWalker::next(DisplayListCommand& command) {
    if (ended_ || !read(command)) return false;
    follow(command);
    return true;
}

bool DisplayListWalker::takeParameters(DisplayListCommand& parameters) { return !ended_ && read(parameters); }

void DisplayListWalker::follow(const DisplayListCommand& command) {
    switch (command.op()) {
    case display_list_op::kDisplayList:
        // Any other value is a branch: nothing is pushed, so the next G_ENDDL returns to the
        // earlier caller or ends the walk.
        if (((command.w0 >> 16) & 0xFF) == kPushReturnAddress) returnStack_.push_back(cursor_);
        cursor_ = resolve(command.w1);
        break;
    case display_list_op::kEndDisplayList:
        if (returnStack_.empty()) {
            ended_ = true;
        } else {
            cursor_ = returnStack_.back();
            returnStack_.pop_back();
        }
        break;
    case display_list_op::kMoveWord:
        // The segment number sits in bits 10 to 13: w0 0xBC001806 sets segment 6.
        if ((command.w0 & 0xFF) == kSegmentMovewordIndex) segments_[(command.w0 >> 10) & 15] = command.w1 & 0xFFFFFF;
        break;
    default:
        break;
    }
}
