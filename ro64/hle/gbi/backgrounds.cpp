// The S2DEX background commands: a background image drawn one to one (G_BG_COPY) or scaled
// (G_BG_1CYC), cut into strips that fit TMEM, each loaded and drawn as a texture rectangle;
// a background with a replacement texture, or one read from a framebuffer, is drawn at once.
#include <algorithm>
#include <cstdint>

#include "ro64/hle/gbi/gbi_handlers.h"
#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

constexpr uint32_t BackgroundBytes = 36;

struct Background {
    // Sizes and frame positions carry two fraction bits, so 320 pixels are 1280; the scaled
    // background reads image positions with five.
    int32_t imageX, imageW, frameX, frameW, imageY, imageH, frameY, frameH;
    uint32_t image;
    uint16_t load;
    uint8_t fmt, siz;
    uint16_t palette;
    bool flip;
    int32_t scaleW, scaleH;  // G_BG_COPY: the strip height in scaleH
    int32_t imageYOrigin;
};

bool readBackground(State* state, uint32_t w1, Background& b) {
    const uint8_t* r = state->fromRDRAM(state->rsp->fromSegmented(w1), BackgroundBytes);
    if (r == nullptr) {
        return false;
    }
    b.imageX = guestHalf(r, 0);
    b.imageW = guestHalf(r, 2);
    // Frame positions are signed: 0xFFFC becomes -4, one pixel left of the origin.
    b.frameX = int16_t(guestHalf(r, 4));
    b.frameW = guestHalf(r, 6);
    b.imageY = guestHalf(r, 8);
    b.imageH = guestHalf(r, 10);
    b.frameY = int16_t(guestHalf(r, 12));
    b.frameH = guestHalf(r, 14);
    b.image = guestWord(r, 16);
    b.load = guestHalf(r, 20);
    b.fmt = guestByte(r, 22);
    // Kept within 0 to 3, since shift counts are derived from it.
    b.siz = guestByte(r, 23) & 3u;
    b.palette = guestHalf(r, 24) & 0xFFu;
    b.flip = (guestHalf(r, 26) & 1u) != 0;
    b.scaleW = guestHalf(r, 28);
    b.scaleH = guestHalf(r, 30);
    b.imageYOrigin = int32_t(guestWord(r, 32));
    return true;
}

// The hash serves as the group's identity in pointer form and is not dereferenced here; with the
// fast path off it is 0, a null owner.
const void* groupOwner(uint64_t hash) { return reinterpret_cast<const void*>(uintptr_t(hash)); }

bool fastPathEnabled(const State* state) {
    return state->ext.enhancementConfig == nullptr || state->ext.enhancementConfig->s2dex.framebufferFastPath;
}

// A background may be cut into thousands of strips: past the task budget the rest is dropped.
bool overTaskBudget(State* state) {
    return state->ext.interpreter != nullptr && state->ext.interpreter->overTaskBudget();
}

bool fixBilerpMismatch(const State* state) {
    return state->ext.enhancementConfig == nullptr || state->ext.enhancementConfig->s2dex.fixBilerpMismatch;
}

// Draws the whole rectangle from tile 0 when a texture pack replaces the background or it
// lies in a framebuffer; otherwise opens the draw-call group of the strips and returns false.
bool drawWhole(State* state, const Background& b, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt,
               const FixedRect& rect, int16_t s, int16_t t, int16_t dsdx, int16_t dtdy) {
    // Callers set the texture image and tiles 7 and 0 beforehand. On true the group is already
    // closed; on false it is left open, and the caller must end it after its strips.
    RDP& rdp = *state->rdp;
    uint64_t hash = 0;
    if (fastPathEnabled(state)) {
        const bool replaced = rdp.hashBackgroundTile(7, uls, ult, lrs, lrt, b.siz, b.fmt, b.load, b.palette, hash);
        if (replaced || rdp.isFramebufferTile(7, uls, ult, lrs, lrt)) {
            state->setDrawCallGroup(groupOwner(hash));
            // The replacement hash is bound to tile 0 just for this rectangle and cleared after
            // it, so later draws from tile 0 do not inherit it.
            rdp.setTileReplacementHash(0, hash);
            rdp.loadTile(7, uls, ult, lrs, lrt);
            rdp.texRect(rect.ulx, rect.uly, rect.lrx, rect.lry, 0, s, t, dsdx, dtdy, false);
            rdp.clearTileReplacementHash(0);
            state->endDrawCallGroup();
            return true;
        }
    }
    state->setDrawCallGroup(groupOwner(hash));
    return false;
}

} // namespace

namespace gbi {

void backgroundCopy(State* state, DisplayList** cursor) {
    Background b;
    if (!readBackground(state, (*cursor)->w1, b)) {
        return;
    }
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    // The image address is translated once.
    rdp.setTextureImage(b.fmt, b.siz, uint16_t(b.imageW >> 2), rsp.fromSegmentedUnaligned(b.image));
    const uint16_t line = uint16_t(b.imageW >> (b.siz + 1 + (b.siz != 3 ? 1 : 0)));
    rdp.setTile(7, b.fmt, b.siz, line, 0, uint8_t(b.palette), 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, b.fmt, b.siz, line, 0, uint8_t(b.palette), 0, 0, 0, 0, 0, 0);
    // Tile edges name the last texel, not the one after it: a width of 1280 gives 1276, which is
    // texel 319.
    const int32_t lrs = b.imageW - 4;
    const int32_t lrt = b.imageH - 4;
    if (fastPathEnabled(state)) {
        // The whole image's tile size, for the rectangle drawn at once.
        rdp.setTileSize(0, 0, 0, uint16_t(lrs), uint16_t(lrt));
    }
    const FixedRect whole(b.frameX, b.frameY, b.frameX + b.frameW - 4, b.frameY + b.frameH - 4);
    if (drawWhole(state, b, 0, 0, uint16_t(lrs), uint16_t(lrt), whole, 0, 0, 4096, 1024)) {
        return;
    }
    // A color-indexed image has half of TMEM for texels, as the palette takes the upper half, so
    // its strips are half as high.
    const int32_t rows = b.fmt == 2 ? b.scaleH / 2 : b.scaleH;
    // Strip heights are 10.2 fixed point. A strip of less than one row would never end the
    // image, and its tile, whose lower edge lies above its upper one, would wrap to 16384 rows.
    if (rows >= 4) {
        rdp.setTileSize(0, 0, 0, uint16_t(lrs), uint16_t(rows - 4));
        // Each load overwrites the previous strip in TMEM, so load and draw must alternate. With
        // rows = 24 (six rows), strip 1 loads from 24 to 44, rows 6 to 11, and is drawn 24 below
        // frameY with t back at 0.
        for (int32_t i = 0; i < b.imageH / rows && !overTaskBudget(state); i++) {
            const int32_t h = i * rows;
            rdp.loadTile(7, 0, uint16_t(h), uint16_t(lrs), uint16_t(rows + h - 4));
            rdp.texRect(b.frameX, b.frameY + h, b.frameX + b.frameW - 4, b.frameY + h + rows - 4, 0, 0, 0, 4096, 1024,
                        false);
        }
    }
    state->endDrawCallGroup();
}

} // namespace gbi

namespace {

// The strip loader of the scaled background: its place in the image and TMEM's shape.
struct StripLoader {
    RDP& rdp;
    uint32_t address;
    int32_t rowsLeft;
    int32_t stride;
    int32_t xBytes;
    uint32_t base;
    int32_t imageRows;
    int32_t lineWords;
    int32_t bilerp;
    int32_t wraps;
    uint8_t loadSiz;

    // n rows of w words from a into TMEM at t.
    void load(int32_t n, int32_t w, uint32_t a, int32_t t, bool describe = true) {
        if (n <= 0 || w <= 0) {
            return;
        }
        if (describe) {
            rdp.setTile(7, 0, loadSiz, uint16_t(lineWords), uint16_t(t), 0, 0, 0, 0, 0, 0, 0);
        }
        rdp.setTextureImage(0, loadSiz, uint16_t(stride >> 1), a);
        // For 16-bit loads a TMEM word is four texels, so the last word starts at texel (w - 1) *
        // 4, shifted by two more for the fraction: 81 words give 1280, texel 320.
        rdp.loadTile(7, 0, 0, uint16_t((w - 1) << 4), uint16_t(loadSiz == 3 ? 0 : n * 4 - 1));
    }

    // The address one stride before, keeping the upper byte of the image base.
    uint32_t strideBefore(uint32_t a) const { return ((a - uint32_t(stride)) & 0x00FFFFFFu) | (base & 0xFF000000u); }

    // Loads one strip and moves on by `rows`; the extra row for filtering is loaded but not
    // consumed, so the next strip starts with it. Tile 7 must point at TMEM word 0 on entry,
    // because the plain path loads without describing it again.
    void loadStrip(int32_t rows) {
        const int32_t want = rows + bilerp;
        const int32_t room = rowsLeft - wraps;
        if (room >= want) {
            load(want, lineWords, address, 0, false);
            address += uint32_t(rows * stride);
            rowsLeft -= rows;
            return;
        }
        // The strip runs past the bottom of the image and goes on from its top.
        const uint32_t top = base + uint32_t(xBytes);
        // Loads begin on an even TMEM row, since odd rows are stored with their word halves
        // swapped. With 5 rows left and 8 wanted, four rows go to rows 4 to 7, starting one row
        // above the image top; the load of the bottom rows comes last and puts the right data in
        // row 4.
        if (want - rowsLeft > 0) {
            const uint32_t source = (rowsLeft & 1) ? strideBefore(top) : top;
            load(want - rowsLeft + (rowsLeft & 1), lineWords, source, (rowsLeft - (rowsLeft & 1)) * lineWords);
        }
        // Reading past the right edge runs on into the row below. The image's last row has none
        // below it, so it is loaded in two parts: w words up to the edge, and the rest from the
        // image's first row.
        if (wraps) {
            const int32_t b = room & 1;
            const int32_t m = room - b;
            const int32_t w = (stride - xBytes) >> 3;
            load(b + 1, lineWords - w, b ? strideBefore(base) : base, m * lineWords + w);
            const uint32_t rest = address + uint32_t(room * stride) - (b ? uint32_t(stride) : 0u);
            load(b + 1, w, rest, m * lineWords);
        }
        // Either branch leaves tile 7 at TMEM word 0 for the next strip.
        if (room <= 0) {
            rdp.setTile(7, 0, loadSiz, uint16_t(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
        } else {
            load(room, lineWords, address, 0);
        }
        const int32_t oldRowsLeft = rowsLeft;
        rowsLeft -= rows;
        // Past the bottom, the place wraps to the top: with 5 rows left of 240 and 7 drawn, 238
        // remain and the address is two strides below the top.
        if (rowsLeft <= 0) {
            rowsLeft = imageRows + oldRowsLeft - rows;
            address = top + uint32_t(stride * (rows - oldRowsLeft));
        } else {
            address += uint32_t(rows * stride);
        }
    }
};

} // namespace

namespace gbi {

void background1Cycle(State* state, DisplayList** cursor) {
    Background b;
    if (!readBackground(state, (*cursor)->w1, b)) {
        return;
    }
    RSP& rsp = *state->rsp;
    RDP& rdp = *state->rdp;
    // An empty image has nothing to wrap around.
    if (b.imageW == 0 || b.imageH == 0) {
        return;
    }
    // Both scales are divisors below, so zero is raised to 1.
    const int32_t sw = std::max(1, b.scaleW);
    const int32_t sh = std::max(1, b.scaleH);
    // The part of the frame that the scaled image does not cover. At scale 1024 (1.0) a 1280 wide
    // image covers 1276, so a 1280 wide frame loses 4, one pixel. A flipped image keeps to the
    // frame's right edge, hence the shift of fx.
    const int32_t excessW = b.frameW - (((b.imageW * 1024 / sw) - 1) & ~3);
    const int32_t excessH = b.frameH - (((b.imageH * 1024 / sh) - 1) & ~3);
    const int32_t fx = b.frameX + (b.flip ? std::max(excessW, 0) : 0);
    const int32_t fw = b.frameW - std::max(excessW, 0);
    const int32_t fh = b.frameH - std::max(excessH, 0);

    const FixedRect& scissor = rdp.scissor.top();
    const int32_t left = std::max(scissor.ulx - fx, 0);
    const int32_t top = std::max(scissor.uly - b.frameY, 0);
    const int32_t right = std::max(fx + fw - scissor.lrx, 0);
    const int32_t bottom = std::max(b.frameY + fh - scissor.lry, 0);
    const int32_t visibleW = fw - right - left;
    const int32_t visibleH = fh - bottom - top;
    if (visibleW < 1 || visibleH < 1) {
        return;
    }
    const int32_t y0 = b.frameY + top;

    int32_t bilerp = int32_t((rsp.objRenderMode >> 3) & 1u);
    // 0x2000 in this field is the bilinear filter; with another filter the extra row and texel are
    // not needed.
    if ((rdp.otherModeH & 0x3000u) != 0x2000u && fixBilerpMismatch(state)) {
        bilerp = 0;
    }

    const int32_t imgW = b.imageW * 8;
    const int32_t imgH = b.imageH * 8;
    // Two fraction bits of size and ten of scale, less seven, leave five: 1280 at 1024 gives
    // 10240, or 320 texels.
    const int32_t span = 32 * bilerp + ((visibleW * sw) >> 7);
    int32_t s0 = b.imageX + (((b.flip ? right : left) * sw) >> 7);
    int32_t t0 = b.imageY + ((top * sh) >> 7);
    int32_t yo = b.imageYOrigin;
    // One image width to the right is one row down in memory. This loop comes first because it
    // raises t0, and both loops shift yo along with t0, so that t0 - yo, which places the strips,
    // stays the same.
    while (s0 >= imgW) {
        s0 -= imgW;
        t0 += 32;
        yo += 32;
    }
    while (t0 >= imgH) {
        t0 -= imgH;
        yo -= imgH;
    }
    const int32_t wraps = (s0 + span >= imgW) ? 1 : 0;

    // Texels in a 64-bit word, with five fraction bits: 128 for 16-bit texels, which is four.
    const int32_t texelsPerWord = 512 >> b.siz;
    int32_t loadW = 10240;
    int32_t tmemWords = 480;
    if (b.siz != 3) {
        loadW = std::min(imgW, 32 * bilerp + ((b.frameW * sw) >> 7));
        tmemWords = b.fmt == 2 ? 256 : 512;
    }
    // Rounded up, plus one word because the left edge may fall inside a word: 10240 at 128 gives
    // 81 words, so 512 words hold 6 rows, or 5 with filtering.
    const int32_t lineWords = (texelsPerWord - 1 + loadW) / texelsPerWord + 1;
    const int32_t rowsPerLoad = tmemWords / lineWords - bilerp;
    // A strip of no rows would never reach the bottom of the frame.
    if (rowsPerLoad < 1) {
        return;
    }
    // Screen rows covered by one load, with ten fraction bits: 6 rows at scale 1024 give 6144. As
    // sh is at most 65535, this is at least 16, so it can divide and the draw loop moves on.
    const int64_t step = (int64_t(rowsPerLoad) << 20) / sh;

    // Strip borders are counted from the image origin yo, so they stay with the image as it
    // scrolls. At scale 1024 with 6 rows a load and t0 ten rows past yo, f is 10, k is 1 and r is
    // four rows; the first strip skips 4 rows, loads 2 and has a counter of 2048, two screen rows.
    // Negative distances round down, not toward zero.
    int64_t f = int64_t(t0 - yo) << 5;
    if (f < 0) {
        f -= sh - 1;
    }
    f /= sh;
    const int64_t j = f << 10;
    const int64_t k = j >= 0 ? j / step : -((-j + step - 1) / step);
    const int64_t r = j - ((k * step) & ~int64_t(0x3FF));
    int64_t counter = ((k * step) & 0x3FF) - r + step;
    const int64_t q = (r >> 10) * sh;
    const int32_t skip = int32_t(q >> 10);
    const int32_t tFrac = int32_t((q >> 5) & 0x1F);
    const int32_t firstRows = rowsPerLoad - skip;

    const int32_t imageRowCount = b.imageH >> 2;
    int32_t row = ((yo & ~31) / 32) + int16_t(int32_t(rowsPerLoad * k)) + skip;
    if (row < 0) {
        row += imageRowCount;
    }
    if (row >= imageRowCount) {
        row -= imageRowCount;
    }
    const int32_t stride = (imgW / texelsPerWord) << 3;
    const int32_t xBytes = (s0 / texelsPerWord) << 3;
    const uint32_t base = rsp.fromSegmentedUnaligned(b.image);
    const uint32_t address = uint32_t(row * stride + xBytes) + base;

    // The address covers whole words and this keeps the remainder: for 16-bit texels, s0 = 200
    // gives 8 bytes and 72, or 2.25 texels.
    int32_t sFrac = s0 & (texelsPerWord - 1);
    if (b.flip) {
        // A flipped row starts at its negated far end and counts up, which reads it backwards
        // through tile 0's mirroring.
        sFrac = -(sFrac + ((visibleW * sw) >> 7));
    }

    const uint8_t loadSiz = b.siz == 3 ? 3 : 2;
    rdp.setTile(7, 0, loadSiz, uint16_t(lineWords), 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.setTile(0, b.fmt, b.siz, uint16_t(lineWords), 0, uint8_t(b.palette), 1, 1, 15, 15, 0, 0);

    const int32_t x0 = fx + left;
    const int32_t x1 = fx + fw - right;
    if (fastPathEnabled(state)) {
        rdp.setTextureImage(0, loadSiz, uint16_t(stride >> 1), address);
        rdp.setTileSize(0, uint16_t(sFrac), uint16_t(tFrac), uint16_t(sFrac + b.imageW), uint16_t(tFrac + b.imageH));
    }
    const FixedRect whole(x0, y0 & ~3, x1, (y0 & ~3) + visibleH);
    if (drawWhole(state, b, uint16_t(sFrac), uint16_t(tFrac), uint16_t(sFrac + b.imageW), uint16_t(tFrac + b.imageH),
                  whole, int16_t(sFrac), int16_t(tFrac), int16_t(sw), int16_t(sh))) {
        return;
    }

    // Strips use coordinates relative to the start of TMEM, so the whole-image tile size set for
    // the fast path must go.
    rdp.setTileSize(0, 0, 0, 0, 0);
    StripLoader loader{rdp,  address, (imgH >> 5) - row, stride, xBytes, base, imgH >> 5, lineWords, bilerp,
                       wraps, loadSiz};
    int32_t v = visibleH >> 2;
    int32_t y = y0 >> 2;
    int32_t rows = firstRows;
    int32_t t = tFrac;
    while (v > 0 && !overTaskBudget(state)) {
        // Whole screen rows are drawn and the fraction is carried over: a step of 8987 gives 8
        // rows and leaves 795, so the next strip gets 9.
        const int64_t n = counter >> 10;
        if (n > 0) {
            counter &= 0x3FF;
            const int32_t d = v - int32_t(n);
            if (d < 0) {
                // The last strip loads just what is still visible, plus one row for rounding: 2
                // rows left of 6 at scale 1024 load 3.
                rows = std::min(rowsPerLoad, rows + ((d * sh) >> 10) + 1);
            }
            loader.loadStrip(rows);
            const int32_t yEnd = y + (d < 0 ? v : int32_t(n));
            rdp.texRect(x0, y * 4, x1, yEnd * 4, 0, int16_t(sFrac), int16_t(t), int16_t(sw), int16_t(sh), false);
            y = yEnd;
            v = d;
        } else {
            // The load covers no screen row: its rows are passed over.
            loader.rowsLeft -= rows;
            if (loader.rowsLeft <= 0) {
                loader.address = base + uint32_t(xBytes) - uint32_t(loader.rowsLeft * stride);
                loader.rowsLeft += imgH >> 5;
            } else {
                loader.address += uint32_t(rows * stride);
            }
        }
        counter += step;
        // Only the first strip can start partway into a load; the following ones are full and
        // begin at t = 0.
        rows = rowsPerLoad;
        t = 0;
    }
    state->endDrawCallGroup();
}

} // namespace gbi

} // namespace RO64
