/*
 * Turns the video state set by the game into register blocks, one per retrace. ViModel::retrace
 * hands out the block computed on the previous retrace, computes a new one from the next state,
 * swaps the two states and counts down to the next VI message.
 */
#include "guestos/src/vi_state.h"

#include <algorithm>
#include <cstring>

#include "guestos/src/rdram.h"

namespace guestos {

namespace {

// Words in host order at the record's word offsets, as in guest memory.
constexpr uint32_t kDummyModeWords[20] = {
    0x02000000u, // type 2
    0x0000311Eu, // control
    0x00000140u, // width
    0x03E52239u, // burst
    0x0000020Du, // v_sync
    0x00000C15u, // h_sync
    0x0C150C15u, // leap
    0x006C02ECu, // h_start
    0x00000200u, // x_scale
    0x00000000u, // v_current
    // field 0: origin, y_scale, v_start, v_burst, v_intr
    0x00000280u, 0x00000400u, 0x002501FFu, 0x000E0204u, 0x00000002u,
    // field 1
    0x00000280u, 0x00000400u, 0x002501FFu, 0x000E0204u, 0x00000002u,
};

} // namespace

uint32_t vi_mode_word(const uint8_t* mode, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, mode + offset, 4);
    return v;
}

const uint8_t* dummy_vi_mode() { return reinterpret_cast<const uint8_t*>(kDummyModeWords); }

// Features come in set and clear pairs, applied in order, so the clear bit wins when both are
// given. Example: control 0x311E with features 0x42 loses 0x8 (0x3116), then loses 0x300 and gains
// 0x10000, giving 0x13016.
uint32_t apply_vi_special_features(uint32_t control, uint32_t features, const uint8_t* mode) {
    if (features & 0x01u) control |= 0x8u;
    if (features & 0x02u) control &= ~0x8u;
    if (features & 0x04u) control |= 0x4u;
    if (features & 0x08u) control &= ~0x4u;
    if (features & 0x10u) control |= 0x10u;
    if (features & 0x20u) control &= ~0x10u;
    if (features & 0x40u) {
        control &= ~0x300u;
        control |= 0x10000u;
    }
    if (features & 0x80u) {
        control &= ~0x10000u;
        // Bits 0x300 come back from the mode's own control word; with no mode they stay as they
        // are.
        if (mode != nullptr) {
            control |= vi_mode_word(mode, vi_mode::kControl) & 0x300u;
        }
    }
    return control;
}

ViRegisters compute_vi_registers(const ViState& state) {
    const uint8_t* m = state.mode;
    ViRegisters r;
    r.status = state.control;
    r.origin = virtual_to_physical(state.framebuffer) + vi_mode_word(m, vi_mode::kOrigin);
    r.width = vi_mode_word(m, vi_mode::kWidth);
    r.v_intr = vi_mode_word(m, vi_mode::kVIntr);
    r.v_current = 0;
    r.burst = vi_mode_word(m, vi_mode::kBurst);
    r.v_sync = vi_mode_word(m, vi_mode::kVSync);
    r.h_sync = vi_mode_word(m, vi_mode::kHSync);
    r.leap = vi_mode_word(m, vi_mode::kLeap);
    // Black zeroes only the horizontal start; the other registers keep the mode's values.
    r.h_start = (state.state & kViStateBlack) ? 0u : vi_mode_word(m, vi_mode::kHStart);
    r.v_start = vi_mode_word(m, vi_mode::kVStart);
    r.v_burst = vi_mode_word(m, vi_mode::kVBurst);
    r.x_scale = vi_mode_word(m, vi_mode::kXScale);
    r.y_scale = vi_mode_word(m, vi_mode::kYScale);
    return r;
}

ViRetrace ViModel::retrace(bool game_started) {
    ViRetrace out;
    if (!game_started) {
        const uint32_t framebuffer = kDummyFramebuffers[dummy_index_];
        dummy_index_ ^= 1u;
        ViState& n = next();
        n.mode = dummy_vi_mode();
        n.control = kDummyControl;
        n.framebuffer = framebuffer;
        out.dummy_framebuffer = framebuffer;
    }
    // Copied out before the recomputation, so a state reaches the screen one retrace after its
    // block is computed.
    out.screen_update = registers_;
    // Until a mode is set there is nothing to compute from, and the last block is repeated.
    if (next().mode != nullptr) {
        registers_ = compute_vi_registers(next());
    }
    current_ ^= 1;
    // After the swap next() is the older state; copying the current one over it lets later partial
    // changes build on the latest settings.
    next() = current();
    if (game_started) {
        if (--countdown_ == 0) {
            const ViState& c = current();
            out.post_vi = c.vi_queue != 0;
            out.vi_queue = c.vi_queue;
            out.vi_message = c.vi_message;
            // Reloaded from the state just made current: a count of 2 posts on every second
            // retrace. A reload of 0 would wrap at the next decrement.
            countdown_ = std::max<uint32_t>(1u, c.retrace_count);
        }
    }
    return out;
}

} // namespace guestos
