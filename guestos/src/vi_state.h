// The video interface as the game sets it and as the VI Thread turns it into register
// blocks, one retrace at a time. Plain data and pure steps: the caller holds the events
// mutex and does the posting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace guestos {

// The console's VI registers in register order. v_current is always 0.
struct ViRegisters {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t v_intr = 0;
    uint32_t v_current = 0;
    uint32_t burst = 0;
    uint32_t v_sync = 0;
    uint32_t h_sync = 0;
    uint32_t leap = 0;
    uint32_t h_start = 0;
    uint32_t v_start = 0;
    uint32_t v_burst = 0;
    uint32_t x_scale = 0;
    uint32_t y_scale = 0;

    bool operator==(const ViRegisters&) const = default;
};
static_assert(sizeof(ViRegisters) == 14 * 4, "fourteen VI registers");

constexpr uint32_t kViStateBlack = 0x20;

struct ViState {
    const uint8_t* mode = nullptr; // host address of an OSViMode record (guest or built in)
    uint32_t framebuffer = 0;      // guest address
    uint32_t vi_queue = 0;         // 0 = no VI messages
    uint32_t vi_message = 0;
    uint32_t state = 0;            // kViStateBlack
    uint32_t control = 0;          // value for the VI status register
    uint32_t retrace_count = 1;    // a VI message every this many retraces
};

// Video mode record fields (guest offsets; only field 0 is used).
namespace vi_mode {
constexpr uint32_t kControl = 0x04;
constexpr uint32_t kWidth = 0x08;
constexpr uint32_t kBurst = 0x0C;
constexpr uint32_t kVSync = 0x10;
constexpr uint32_t kHSync = 0x14;
constexpr uint32_t kLeap = 0x18;
constexpr uint32_t kHStart = 0x1C;
constexpr uint32_t kXScale = 0x20;
constexpr uint32_t kOrigin = 0x28;
constexpr uint32_t kYScale = 0x2C;
constexpr uint32_t kVStart = 0x30;
constexpr uint32_t kVBurst = 0x34;
constexpr uint32_t kVIntr = 0x38;
} // namespace vi_mode

// A word of a mode record, as the record's host address sees it.
uint32_t vi_mode_word(const uint8_t* mode, uint32_t offset);

// The built-in mode shown before the game starts (same layout and values as a guest record).
const uint8_t* dummy_vi_mode();

// The control word after osViSetSpecialFeatures; `mode` may be null.
uint32_t apply_vi_special_features(uint32_t control, uint32_t features, const uint8_t* mode);

// The register block for a state whose mode is set.
ViRegisters compute_vi_registers(const ViState& state);

constexpr uint32_t kDummyFramebuffers[2] = {0x80700000u, 0x80725800u};
constexpr uint32_t kDummyControl = 0x311Eu;

// What one retrace asks the VI Thread to post.
struct ViRetrace {
    std::optional<uint32_t> dummy_framebuffer; // a dummy frame, before the game starts
    ViRegisters screen_update;                 // the block computed on the retrace before
    bool post_vi = false;                      // a VI message is due
    uint32_t vi_queue = 0;
    uint32_t vi_message = 0;
};

// The two ViState instances (the guest writes the next one, the retrace makes it
// current), the current register block and the VI countdown.
class ViModel {
public:
    ViState& next() { return states_[current_ ^ 1]; }
    const ViState& current() const { return states_[current_]; }
    const ViRegisters& registers() const { return registers_; }
    uint32_t countdown() const { return countdown_; }

    // One retrace. Before the game starts the next state shows the dummy mode with
    // alternating dummy framebuffers. The countdown is always at least 1 between
    // retraces, so a retrace count of 0 behaves as 1.
    ViRetrace retrace(bool game_started);

private:
    std::array<ViState, 2> states_{};
    int current_ = 0;
    ViRegisters registers_{};
    uint32_t countdown_ = 1;
    unsigned dummy_index_ = 0;
};

} // namespace guestos
