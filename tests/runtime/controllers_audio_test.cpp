/*
 * Runs the controller and audio entry points against fake host callbacks and checks the bytes they
 * leave in guest memory or the calls they make on the host side. Controller tests preset the fake
 * pads, call the runtime with guest addresses and read the result back, often over a 0xEE fill
 * that exposes untouched bytes. Pads, callback registration and the log are shared between tests,
 * so the fixture resets all three before each one.
 */
#include <gtest/gtest.h>

#include "guestos/src/callbacks.h"
#include "runtime/src/audio.h"
#include "runtime/src/controllers.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/test_rdram.h"

namespace {

using test_support::callback_log;
using test_support::fake_pads;

constexpr uint32_t kPattern = 0x80200000u;
constexpr uint32_t kStatus = 0x80200010u;
constexpr uint32_t kPads = 0x80200040u;

class Controllers : public testing::Test {
protected:
    void SetUp() override {
        fake_pads() = {};
        callback_log().clear();
        test_support::register_fake_callbacks();
    }
    test_support::TestRdram rdram;
};

// cont_init is not called here, so even a pad that answers with a button and a full stick must
// leave the four 6-byte pad entries at 0xEE.
TEST_F(Controllers, ReadBeforeInitWritesNothing) {
    fake_pads()[0] = {1, true, 0x8000, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 24; ++i) {
        rdram.write8(kPads + i, 0xEE);
    }
    runtime::cont_get_read_data(rdram.base(), kPads);
    for (uint32_t i = 0; i < 24; ++i) {
        EXPECT_EQ(rdram.read8(kPads + i), 0xEE) << i;
    }
}

TEST_F(Controllers, InitReportsEachDeviceAndSetsItsBit) {
    fake_pads()[0].device_info = 1 | (uint64_t{1} << 32); // controller with a pak
    fake_pads()[1].device_info = 0;                        // nothing
    fake_pads()[2].device_info = 1;                        // controller, no pak
    fake_pads()[3].device_info = 3;                        // another device
    for (uint32_t i = 0; i < 16; ++i) {
        rdram.write8(kStatus + i, 0xEE);
    }
    runtime::cont_init(rdram.base(), kPattern, kStatus);
    // One bit per answering controller: 0, 2 and 3 give 1 + 4 + 8 = 0x0D. The other device sets
    // its bit too, although its type reads 0.
    EXPECT_EQ(rdram.read8(kPattern), 0x0D);
    // An absent controller gets only its error byte, 8; its type and status keep the 0xEE fill.
    const struct {
        uint16_t type;
        uint8_t status, error;
    } expected[] = {{5, 1, 0}, {0xEEEE, 0xEE, 8}, {5, 0, 0}, {0, 0, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rdram.read16(kStatus + 4 * i), expected[i].type) << i;
        EXPECT_EQ(rdram.read8(kStatus + 4 * i + 2), expected[i].status) << i;
        EXPECT_EQ(rdram.read8(kStatus + 4 * i + 3), expected[i].error) << i;
    }
}

TEST_F(Controllers, WithoutInputCallbacksEveryControllerIsAbsent) {
    guestos::set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    runtime::cont_init(rdram.base(), kPattern, kStatus);
    EXPECT_EQ(rdram.read8(kPattern), 0);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rdram.read8(kStatus + 4 * i + 3), 8) << i;
    }
    runtime::cont_get_read_data(rdram.base(), kPads); // no entry: nothing to call
}

TEST_F(Controllers, ReadWritesShapedSticksAndSkipsFailedReads) {
    // The pads are still empty at this point, so the reads below must not depend on a device
    // having been found during init.
    runtime::cont_init(rdram.base(), kPattern, kStatus);
    fake_pads()[0] = {1, true, 0x9001, 1.0f, 0.0f};
    fake_pads()[1] = {1, false, 0x1111, 1.0f, 1.0f};
    fake_pads()[2] = {1, true, 0x0010, -0.7071068f, -0.7071068f};
    for (uint32_t i = 0; i < 24; ++i) {
        rdram.write8(kPads + i, 0xEE);
    }
    runtime::cont_get_read_data(rdram.base(), kPads);
    EXPECT_EQ(rdram.read16(kPads + 0), 0x9001);
    // Full deflection on one axis gives 82. The diagonal of pad 2 also has length 1, but gives -69
    // on each axis, not -82 * 0.707 = -58.
    EXPECT_EQ(static_cast<int8_t>(rdram.read8(kPads + 2)), 82);
    EXPECT_EQ(static_cast<int8_t>(rdram.read8(kPads + 3)), 0);
    EXPECT_EQ(rdram.read8(kPads + 4), 0);
    for (uint32_t i = 6; i < 12; ++i) {
        EXPECT_EQ(rdram.read8(kPads + i), 0xEE) << "failed read left pad 1 alone";
    }
    EXPECT_EQ(rdram.read16(kPads + 12), 0x0010);
    EXPECT_EQ(static_cast<int8_t>(rdram.read8(kPads + 14)), -69);
    EXPECT_EQ(static_cast<int8_t>(rdram.read8(kPads + 15)), -69);
}

TEST_F(Controllers, StartReadPollsInput) {
    runtime::cont_start_read_data(rdram.base());
    EXPECT_EQ(callback_log().events(), (std::vector<std::string>{"input poll"}));
}

TEST_F(Controllers, AudioBuffersAndFrequency) {
    runtime::queue_audio_buffer(rdram.base(), 0x80200000u, 1); // one byte: not queued
    runtime::queue_audio_buffer(rdram.base(), 0x80200000u, 0);
    // The callback receives half the byte length, rounded down: 2 gives 1 and 3841 gives 1920.
    runtime::queue_audio_buffer(rdram.base(), 0x80200000u, 2);
    runtime::queue_audio_buffer(rdram.base(), 0x80200000u, 3841);
    runtime::queue_audio_buffer(rdram.base(), 0x9FFFFF00u, 0x200); // past the end of guest memory
    runtime::init_audio();
    runtime::set_audio_frequency(32000);
    // The exact comparison also proves that the three rejected buffers made no call. The 48000
    // entry comes from init_audio.
    EXPECT_EQ(callback_log().events(), (std::vector<std::string>{"audio queue 1", "audio queue 1920",
                                                                  "audio frequency 48000", "audio frequency 32000"}));
}

} // namespace
