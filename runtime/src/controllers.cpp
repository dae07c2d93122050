// The libultra controller calls, answered from the registered input callbacks.
#include "runtime/src/controllers.h"

#include <atomic>

#include "guestos/src/callbacks.h"
#include "guestos/src/events.h"
#include "guestos/src/rdram.h"
#include "runtime/src/stick_shaping.h"

namespace runtime {

namespace {

constexpr int kMaxControllers = 4;
constexpr uint32_t kStatusSize = 4; // OSContStatus: type u16, status u8, error u8
constexpr uint32_t kPadSize = 6;    // OSContPad: buttons u16, stick x s8, stick y s8, error u8
constexpr uint8_t kErrorNoResponse = 8;
constexpr uint16_t kTypeController = 5;

// Zero until cont_init runs, so a read before that fills in no pads.
std::atomic<int> g_controller_count{0};

} // namespace

// Writes a status record per port and one byte with a bit for each port that answered: devices on
// ports 0 and 2 give 0x05.
void cont_init(uint8_t* rdram, uint32_t bit_pattern, uint32_t status_array) {
    g_controller_count.store(kMaxControllers);
    const guestos::InputCallbacks& input = guestos::input_callbacks();
    uint8_t pattern = 0;
    for (int i = 0; i < kMaxControllers; ++i) {
        const uint32_t record = status_array + static_cast<uint32_t>(i) * kStatusSize;
        // The low 32 bits name the device and any set bit in the high 32 makes the status 1. An
        // answer of 0x100000001 is thus stored as type 5, status 1, error 0.
        const uint64_t info = input.get_connected_device_info != nullptr ? input.get_connected_device_info(i) : 0;
        const uint32_t device = static_cast<uint32_t>(info);
        if (device == 0) {
            // Only the error byte is written for an empty port; the type and status bytes keep
            // what guest memory held.
            guestos::store_u8(rdram, record + 3, kErrorNoResponse);
            continue;
        }
        guestos::store_u16(rdram, record, device == 1 ? kTypeController : 0);
        guestos::store_u8(rdram, record + 2, (info >> 32) != 0 ? 1 : 0);
        guestos::store_u8(rdram, record + 3, 0);
        pattern |= static_cast<uint8_t>(1u << i);
    }
    guestos::store_u8(rdram, bit_pattern, pattern);
}

void cont_start_read_data(uint8_t* rdram) {
    (void)rdram;
    const guestos::InputCallbacks& input = guestos::input_callbacks();
    if (input.poll_input != nullptr) {
        input.poll_input();
    }
    // Sent after polling, so the input is fresh when the guest wakes, and sent even without a poll
    // callback, since the guest may be waiting for it.
    guestos::send_si_event();
}

void cont_get_read_data(uint8_t* rdram, uint32_t pad_array) {
    const guestos::InputCallbacks& input = guestos::input_callbacks();
    // After cont_init this is 4, however many ports answered.
    const int count = g_controller_count.load();
    for (int i = 0; i < count; ++i) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (input.get_input == nullptr || !input.get_input(i, &buttons, &x, &y)) {
            // A port without input leaves its whole pad record as it was, the error byte included.
            continue;
        }
        const StickPosition stick = shape_stick(x, y);
        const uint32_t record = pad_array + static_cast<uint32_t>(i) * kPadSize;
        guestos::store_u16(rdram, record, buttons);
        // The cast keeps the two's-complement bits, so -80 is stored as 0xB0 and the guest reads
        // it back as a signed byte.
        guestos::store_u8(rdram, record + 2, static_cast<uint8_t>(stick.x));
        guestos::store_u8(rdram, record + 3, static_cast<uint8_t>(stick.y));
        guestos::store_u8(rdram, record + 4, 0);
    }
}

} // namespace runtime
