/*
 * Turns the game's display list into a flat copy, using what the hooks recorded for the same
 * frame. The entry function takes the matching frame, works out the clamp if the floor was drawn,
 * sorts the sprite calls by list position and starts a Rewriter. Its walk follows nested lists and
 * emits each command unchanged or replaced. The clamp must be known before the walk, since
 * background strips and sprite rectangles both move by it. The game's list is only read, so its
 * address can be returned when the copy fails.
 */
#include "integration/src/widescreen_rewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "integration/src/rdram_reads.h"
#include "integration/src/widescreen_camera.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite_trace.h"
#include "integration/src/widescreen_settings.h"

namespace {

// Command bytes of the game's microcode family.
constexpr uint8_t G_DL = 0x06;
constexpr uint8_t G_ENDDL = 0xB8;
constexpr uint8_t G_MOVEWORD = 0xBC;
constexpr uint8_t G_SETOTHERMODE_H = 0xBA;
constexpr uint8_t G_RDPHALF_1 = 0xB4;
constexpr uint8_t G_RDPHALF_2 = 0xB3;
constexpr uint8_t G_TEXRECT = 0xE4;
constexpr uint8_t G_TEXRECTFLIP = 0xE5;
constexpr uint8_t G_SETSCISSOR = 0xED;
constexpr uint8_t G_SETTILESIZE = 0xF2;
constexpr uint8_t G_LOADTILE = 0xF4;
constexpr uint8_t G_FILLRECT = 0xF6;
constexpr uint8_t G_SETFILLCOLOR = 0xF7;
constexpr uint8_t G_SETTIMG = 0xFD;

// Value of the command's low byte that selects the segment table.
constexpr uint32_t kSegmentMoveword = 6;
// Fill mode, as held in bits 20 and 21 of the high mode word.
constexpr uint32_t kFillCycle = 3;
constexpr uint32_t kGameRdramMask = 0x7FFFFFu;

// The list's header: switch the extended commands on at byte 0x64, then extended command
// 51 (rectangle scale mode) with 2.
constexpr uint32_t kExtendedOn[2] = {0x00525464u, 0x10000064u};
constexpr uint32_t kRectScaleMode[2] = {0x64000033u, 0x00000002u};
// Extended commands: texture rectangle, fill rectangle, scissor.
constexpr uint32_t kExtTexRect = 0x64000002u;
constexpr uint32_t kExtFillRect = 0x64000003u;
constexpr uint32_t kExtScissor = 0x64000005u;
// Fill rectangle with the left edge on the picture's left side, the right edge on its right.
constexpr uint32_t kSideToSideFill = 0x00400000u;
// Scissor the same way (origins 0 and 0x400 above the two mode bits).
constexpr uint32_t kSideToSideScissor = 0x01000000u;
// Texture rectangle, tile 0, with both origins "not placed".
constexpr uint32_t kUnplacedTexRect = 0x04004000u;
constexpr uint32_t kTexRectFlip = 0x80u;

// The game's scrolling background: an image 1410 texels wide, drawn in strips that show a
// 320-texel window of it, the window's left column at camera x + 545.
constexpr int64_t kBackgroundWidth = 1410;
constexpr int64_t kBackgroundColumn = 545;
// The last column that leaves 320 texels to show is 1410 - 320 = 1090, so camera x may run from
// -545 to 545.
constexpr int64_t kBackgroundLastColumn = kBackgroundWidth - 320;
// A strip is ten 8-byte commands, from the image address to the rectangle's second half.
constexpr uint32_t kStripCommands = 10;

unsigned missCount = 0;

struct Command {
    uint32_t w0;
    uint32_t w1;
    uint8_t op() const { return static_cast<uint8_t>(w0 >> 24); }
};

class Rewriter {
public:
    // The calls must come sorted by masked start, because findSprite does a binary search on
    // keys_. The frame is held by reference and must outlive this object. calls_ is declared
    // before applied_, so its size is read after the move has filled it.
    Rewriter(uint8_t* rdram, const WidescreenFrame& frame, std::vector<SpriteCall> calls, double side_extension)
        : rdram_(rdram), frame_(frame), calls_(std::move(calls)), applied_(calls_.size(), 0),
          sideExtension_(side_extension) {
        keys_.reserve(calls_.size());
        for (const SpriteCall& c : calls_) keys_.push_back(c.listBegin & kGameRdramMask);
    }

    // Walks the game's list from `address`; false when the rewritten list cannot be used.
    bool run(uint32_t address);
    void reportMisses(uint32_t address) const;

private:
    // A word of the game's list: always read inside the game's 8 MiB.
    uint32_t word(uint32_t offset) const { return rdram_word(rdram_, offset & (kGameRdramMask & ~3u)); }
    Command command(uint32_t offset) const { return {word(offset), word(offset + 4)}; }
    uint8_t opAt(uint32_t offset) const { return static_cast<uint8_t>(word(offset) >> 24); }
    // The low four bits of the top byte pick the segment: with segment 6 at 0x200000, 0x06001000
    // becomes 0x201000. An address such as 0x80123456 picks segment 0.
    uint32_t resolve(uint32_t segmented) const {
        return (segmented + segments_[(segmented >> 24) & 15]) & kGameRdramMask;
    }

    void emit(uint32_t w0, uint32_t w1);
    void emitSideToSideFill(uint32_t lry) {
        emit(kExtFillRect, kSideToSideFill);
        emit(0, lry);
    }
    void fillRect(const Command& c);
    bool isBackgroundStrip(uint32_t at, const Command& c) const;
    bool rewriteBackgroundStrip(const Command& c, const Command& rect);
    int findSprite(uint32_t at) const;
    bool spriteRect(uint32_t at, const Command& c);

    uint8_t* rdram_;
    const WidescreenFrame& frame_;
    std::vector<SpriteCall> calls_; // non-empty ranges, by list position
    std::vector<uint32_t> keys_;    // their starts as RDRAM offsets
    std::vector<uint8_t> applied_;  // a rectangle of the call was found
    double sideExtension_;
    uint32_t out_ = kWidescreenListAddress;
    bool overflow_ = false;
    uint32_t segments_[16] = {};
    uint32_t stack_[kWidescreenCallDepth] = {};
    uint32_t depth_ = 0;
    uint32_t fillColor_ = 0;
    uint32_t cycleType_ = 0;
};

// Once a command does not fit, out_ stays put, so later ones are dropped too; the walk goes on but
// run returns false. A command may end exactly at kWidescreenListEnd.
void Rewriter::emit(uint32_t w0, uint32_t w1) {
    if (out_ + 8 > kWidescreenListEnd) {
        overflow_ = true;
        return;
    }
    std::memcpy(rdram_ + out_, &w0, 4);
    std::memcpy(rdram_ + out_ + 4, &w1, 4);
    out_ += 8;
}

void Rewriter::fillRect(const Command& c) {
    // Coordinates are in quarter pixels: the right edge must reach pixel 319 (319 * 4 = 0x4FC) and
    // the left and top must be pixel 0. The masks ignore the fraction bits.
    const bool full_width = (c.w0 & 0xFFC000u) >= 0x4FC000u && (c.w1 & 0xFFCFFCu) == 0;
    if (!full_width) return emit(c.w0, c.w1);
    if (frame_.floorSeen) return emitSideToSideFill(c.w0 & 0xFFFu);
    if (cycleType_ != kFillCycle) return emit(c.w0, c.w1);
    // Black beyond the game's own clear.
    emit(0xF7000000u, 0);
    // Drawn before the game's own clear, which then covers the middle and leaves black only at the
    // sides.
    emitSideToSideFill(c.w0 & 0xFFFu);
    // Brings the game's colour back for its own fill and for later fills that do not set one.
    emit(0xF7000000u, fillColor_);
    emit(c.w0, c.w1);
}

bool Rewriter::isBackgroundStrip(uint32_t at, const Command& c) const {
    if ((c.w0 & 0xFFFF0000u) != 0xFD480000u) return false;
    if ((word(at + 8) & 0xFFFF0000u) != 0xF5480000u) return false;
    if (opAt(at + 24) != G_LOADTILE || opAt(at + 48) != G_SETTILESIZE || opAt(at + 56) != G_TEXRECT ||
        opAt(at + 64) != G_RDPHALF_1 || word(at + 76) != 0x10001000u)
        return false;
    const Command rect = command(at + 56);
    // Right minus left is 319 * 4 = 1276 for an inclusive rectangle of 320 pixels.
    return static_cast<int32_t>((rect.w0 >> 12) & 0xFFFu) - static_cast<int32_t>((rect.w1 >> 12) & 0xFFFu) == 1276;
}

// Reloads the strip as one row wide enough for the extensions. False when the camera lies
// outside the image's range: the strip is then walked as it is.
bool Rewriter::rewriteBackgroundStrip(const Command& c, const Command& rect) {
    const int64_t k = int64_t{frame_.cameraX} + kBackgroundColumn;
    if (k < 0 || k > kBackgroundLastColumn) return false;
    // Extra columns per side, rounded up with one to spare: an extension of 53.3 pixels gives 55.
    const int64_t e = static_cast<int64_t>(std::ceil(sideExtension_)) + 1;
    const int64_t m = frame_.clamp;
    // A positive clamp moves the picture right by starting at an earlier column. With k = 545, e =
    // 55 and m = 0 the range is 490 to 920, so 430 columns; both ends are held inside the image,
    // which has nothing to show beyond them.
    const int64_t left = std::max<int64_t>(k - e - m, 0);
    const int64_t right = std::min<int64_t>(k - m + 320 + e, kBackgroundWidth);
    if (right <= left) return false;

    const uint32_t i = rect.w0, j = rect.w1;
    // The low 12 bits of w0 hold the image width less one, 319 for a 320-texel row, so n - 319 is
    // the address of column `left`. As 320 is a multiple of 8, n + 1 has that address's alignment:
    // column 490 of a row starting at 0x100000 lies at 0x1001EA, so o is 2 and 432 texels are
    // loaded.
    const int64_t n = int64_t{c.w0 & 0xFFFu} + int64_t{c.w1 & 0x7FFFFFu} - k + left;
    const int64_t o = (n + 1) & 7;         // texels skipped after aligning the load to 8 bytes
    const int64_t p = right - left + o;    // texels loaded
    const uint32_t line = static_cast<uint32_t>(((p + 7) >> 3) & 0x1FF);
    // New left edge in quarter pixels: (490 - 545) * 4 = -220, kept as 16-bit 0xFF24. The clamp
    // cancels out here unless the range was cut at an image edge.
    const uint32_t q = static_cast<uint32_t>((int64_t{(j >> 12) & 0xFFFu} + (left - k + m) * 4) & 0xFFFF);
    const uint32_t lrs = static_cast<uint32_t>(p - 1);
    const uint32_t u_o = static_cast<uint32_t>(o);

    // Rounds the address down to 8 bytes, 0x1001E8 in the example, and keeps the upper address
    // bits of the game's command.
    emit(0xFD480000u | (lrs & 0xFFFu), ((c.w1 & 0xFF800007u) | static_cast<uint32_t>(n - 319)) & ~7u);
    emit(0xF5480000u | (line << 9), 0x07000000u);
    emit(0xE6000000u, 0);
    // Tile 7 loads the single row; tile 0, set up after the sync, draws from the same texture
    // memory.
    emit(0xF4000000u | (u_o << 14), 0x07000000u | (lrs << 14));
    emit(0xE7000000u, 0);
    emit(0xF5480000u | (line << 9), 0);
    emit(0xF2000000u | (u_o << 14), lrs << 14);
    emit(kExtTexRect, kUnplacedTexRect);
    emit((q << 16) | (j & 0xFFFu),
         (static_cast<uint32_t>(((right - left) * 4 - 4 + q) & 0xFFFF) << 16) | (i & 0xFFFu));
    // The texture start is in 1/32 texels in the upper half, so o << 21 skips the texels added by
    // the alignment.
    emit(u_o << 21, 0x10001000u);
    return true;
}

// The sprite call whose commands hold the one at `at`, or -1.
int Rewriter::findSprite(uint32_t at) const {
    // The entry before the first later start is the last call that began at or before `at`. Only
    // that one is tested: a command in the gap after its end belongs to no sprite, even if an
    // earlier range reaches that far.
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), at);
    if (after == keys_.begin()) return -1;
    const size_t index = static_cast<size_t>(after - keys_.begin()) - 1;
    return at < (calls_[index].listEnd & kGameRdramMask) ? static_cast<int>(index) : -1;
}

// A texture rectangle with its two halves at `at`: moved back by the sprite's shift and, in
// the world, on by the camera clamp. False when it stays as it is (nothing written).
bool Rewriter::spriteRect(uint32_t at, const Command& c) {
    const int index = findSprite(at);
    if (index < 0) return false;
    const SpriteCall& call = calls_[static_cast<size_t>(index)];
    // Marked before the zero test below, so a sprite whose shift equals the clamp is not reported
    // as missed.
    if (call.shift != 0) applied_[static_cast<size_t>(index)] = 1;
    // With shift 40 and clamp 12, a world sprite moves by -28 and a screen-space one by -40.
    const int64_t delta = int64_t{call.screenSpace ? 0 : frame_.clamp} - call.shift;
    if (delta == 0) return false;

    const uint32_t flip = c.op() == G_TEXRECTFLIP ? kTexRectFlip : 0;
    // Moves x in quarter pixels and packs it above y: x = 80 with delta -28 gives -32, stored as
    // 0xFFE0. The wider field can hold positions left of the screen, which the game's 12 bits
    // cannot.
    const auto moved = [delta](uint32_t w) {
        return static_cast<uint32_t>((int64_t{(w >> 12) & 0xFFFu} + delta * 4) & 0xFFFF) << 16 | (w & 0xFFFu);
    };
    emit(kExtTexRect, kUnplacedTexRect | flip | ((c.w1 >> 24) & 7));
    // The game's command holds the lower right corner in w0 and the upper left in w1; the extended
    // one takes the upper left first.
    emit(moved(c.w1), moved(c.w0));
    // Texture start and steps, taken from the second words of the two halves.
    emit(word(at + 12), word(at + 20));
    return true;
}

bool Rewriter::run(uint32_t address) {
    emit(kExtendedOn[0], kExtendedOn[1]);
    emit(kRectScaleMode[0], kRectScaleMode[1]);
    const bool floor = frame_.floorSeen;
    uint32_t cursor = address & kGameRdramMask;
    uint32_t walked = 0;
    // The limit also ends a list that branches back into itself.
    while (walked < kWidescreenCommandLimit) {
        const Command c = command(cursor);
        walked++;
        uint32_t next = (cursor + 8) & kGameRdramMask;
        switch (c.op()) {
        case G_DL:
            // A zero byte means a call, which needs a return address; other values branch without
            // coming back. Neither is emitted, since the target's commands are copied in place.
            if (((c.w0 >> 16) & 0xFF) == 0) {
                // Deeper than the stack holds: given up as an overflow.
                if (depth_ == kWidescreenCallDepth) return false;
                stack_[depth_++] = next;
            }
            next = resolve(c.w1);
            break;
        case G_ENDDL:
            // Only the outermost end closes the copy; an inner one just returns to the caller.
            if (depth_ == 0) {
                emit(0xB8000000u, 0);
                return !overflow_;
            }
            next = stack_[--depth_];
            break;
        case G_MOVEWORD:
            // Noted for resolve and still passed on, as copied commands may carry segmented
            // addresses.
            if ((c.w0 & 0xFF) == kSegmentMoveword) segments_[(c.w0 >> 10) & 15] = c.w1 & 0xFFFFFFu;
            emit(c.w0, c.w1);
            break;
        case G_SETFILLCOLOR:
            fillColor_ = c.w1;
            emit(c.w0, c.w1);
            break;
        case G_SETOTHERMODE_H: {
            const uint32_t shift = (c.w0 >> 8) & 0xFF, length = c.w0 & 0xFF;
            // Taken over only when the changed field covers both bits: shift 20 with length 2
            // reaches 22 and counts, length 1 does not.
            if (shift <= 20 && shift + length > 21) cycleType_ = (c.w1 >> 20) & 3;
            emit(c.w0, c.w1);
            break;
        }
        case G_FILLRECT:
            fillRect(c);
            break;
        case G_SETSCISSOR:
            if (floor) {
                // Keeps the mode bits and the top and bottom; the sides now come from the origins,
                // with offset 0.
                emit(kExtScissor, kSideToSideScissor | ((c.w1 >> 24) & 3));
                emit(c.w0 & 0xFFFu, c.w1 & 0xFFFu);
            } else {
                emit(c.w0, c.w1);
            }
            break;
        case G_SETTIMG:
            // A refused strip has emitted nothing yet, so its commands can still be copied one by
            // one.
            if (floor && isBackgroundStrip(cursor, c) && rewriteBackgroundStrip(c, command(cursor + 56))) {
                walked += kStripCommands - 1;
                next = (cursor + kStripCommands * 8) & kGameRdramMask;
            } else {
                emit(c.w0, c.w1);
            }
            break;
        case G_TEXRECT:
        case G_TEXRECTFLIP:
            // Without both halves directly behind it, the rectangle is copied as it is and the
            // following commands are walked normally.
            if (floor && opAt(cursor + 8) == G_RDPHALF_1 && opAt(cursor + 16) == G_RDPHALF_2 &&
                spriteRect(cursor, c)) {
                walked += 2;
                next = (cursor + 24) & kGameRdramMask;
            } else {
                emit(c.w0, c.w1);
            }
            break;
        default:
            emit(c.w0, c.w1);
            break;
        }
        cursor = next;
    }
    // The command limit: what was written is drawn.
    emit(0xB8000000u, 0);
    return !overflow_;
}

// Call after run, which fills applied_. A shifted call without a mark had no rectangle found in
// the walk, so its shift was not taken back.
void Rewriter::reportMisses(uint32_t address) const {
    int shifted = 0, missed = 0;
    const SpriteCall* first = nullptr;
    for (size_t i = 0; i < calls_.size(); i++) {
        if (calls_[i].shift == 0) continue;
        shifted++;
        if (applied_[i]) continue;
        missed++;
        if (!first) first = &calls_[i];
    }
    if (missed == 0) return;
    missCount++;
    // Prints the first 40 frames with misses, then only each 200th: 41 to 199 are silent, 200
    // prints.
    if (missCount > 40 && missCount % 200 != 0) return;
    std::fprintf(stderr,
                 "WSMISS dl=%06X frame_dl=%06X calls=%zu shifted=%d missed=%d first=ra%08X dl %06X..%06X shift=%+d "
                 "misses=%u\n",
                 address, frame_.displayList & kGameRdramMask, calls_.size(), shifted, missed, first->caller,
                 first->listBegin & kGameRdramMask, first->listEnd & kGameRdramMask, first->shift, missCount);
}

} // namespace

uint32_t rewrite_widescreen_frame(uint8_t* rdram, uint32_t list_address) {
    if (!widescreen_enabled()) return list_address;
    // Without a match the frame is empty, so the walk still runs but treats the list as one
    // without a floor.
    WidescreenFrame frame = take_widescreen_frame(list_address);
    const double side_extension = widescreen_geometry().sideExtension;

    if (frame.floorSeen) {
        const int32_t need = widescreen_coverage_need(frame.spriteCalls, side_extension);
        frame.clamp = widescreen_camera_clamp(frame.cameraX);
        record_widescreen_camera_counters(frame.cameraX, frame.clamp, need);
        const WidescreenRewriteDiagnostics& diagnostics = widescreen_rewrite_diagnostics();
        // Must come before note_widescreen_need, which may dump the copy kept here.
        if (diagnostics.trace) keep_widescreen_trace(frame);
        if (diagnostics.logClamp) std::fprintf(stderr, "WSCLAMP camx=%d d=%d need=%d\n", frame.cameraX, frame.clamp, need);
        note_widescreen_need(need);
    }

    // Calls with an empty range are left out: one that shares its start with a real call could be
    // found in its place.
    std::vector<SpriteCall> calls;
    calls.reserve(frame.spriteCalls.size());
    for (const SpriteCall& c : frame.spriteCalls)
        if (c.listBegin != c.listEnd) calls.push_back(c);
    // Stable, so calls with equal starts keep their call order and findSprite picks the latest.
    std::stable_sort(calls.begin(), calls.end(), [](const SpriteCall& a, const SpriteCall& b) {
        return (a.listBegin & kGameRdramMask) < (b.listBegin & kGameRdramMask);
    });

    Rewriter rewriter(rdram, frame, std::move(calls), side_extension);
    const bool complete = rewriter.run(list_address);
    if (frame.floorSeen) rewriter.reportMisses(list_address);
    if (!complete) {
        std::fputs("WIDESCREEN: rewritten display list overflow; original frame drawn\n", stderr);
        return list_address;
    }
    return kWidescreenListAddress;
}
