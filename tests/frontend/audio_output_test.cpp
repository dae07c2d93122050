// Sound output on SDL's disk audio driver (SDL_AUDIODRIVER=disk): what the device plays
// is written to SDL_DISKAUDIOFILE, so the samples that reach the device can be read.
#include "frontend/src/audio/ai_shims.h"
#include "frontend/src/audio/audio_output.h"
#include "frontend/src/audio/wav_capture.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/settings/run_options.h"

#include "guestos/src/callbacks.h"
#include "tests/frontend/temp_folder.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using test_support::call_shim;
using test_support::sext;

// Lies 0x200000 bytes into guest memory, which is why tests that bypass the shims use rdram.base()
// + 0x200000 for the same buffer.
constexpr uint32_t buffer_address = 0x80200000u;

// Decodes little-endian 16-bit samples, after skipping a header if there is one. The bytes FD FF
// become 0xFFFD, which is -3. The casts to uint8_t stop a negative char from spreading its sign
// into the high byte, and an odd byte at the end is ignored.
std::vector<int16_t> read_samples(const std::filesystem::path& file, size_t skip_bytes = 0) {
    const std::string bytes = read_file(file);
    std::vector<int16_t> samples;
    for (size_t i = skip_bytes; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return samples;
}

// The program's AUDIO lines of a log (SDL's disk driver adds its own notices).
std::string audio_lines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        end = end == std::string::npos ? log.size() : end + 1;
        // Only a prefix at the start of the line counts. The newline is kept, so the result can be
        // compared with the exact log text.
        if (log.compare(at, 6, "AUDIO ") == 0) out += log.substr(at, end - at);
        at = end;
    }
    return out;
}

// The needle must appear as one unbroken run. The device file can hold silence before and after
// the queued samples, so comparing whole files would fail.
bool contains(const std::vector<int16_t>& haystack, const std::vector<int16_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Runs the AI shims and the audio output against a real SDL device that writes to a file in a
// temporary folder. Tests put samples in guest memory, pass them to the shims, and then read the
// device file, the WAV capture or the log.
class AudioOutput : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its driver from the environment during SDL_Init, so this is checked first;
        // with another driver there would be no device file to read.
        ASSERT_STREQ(std::getenv("SDL_AUDIODRIVER"), "disk");
        setenv("SDL_DISKAUDIOFILE", (dir / "device.raw").c_str(), 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
        // The options are global, so a volume set by an earlier test has to be cleared here.
        run_options = RunOptions{};
        HostServices services;
        services.rdram = rdram.base();
        set_host_services(services);
        // Only the audio group is filled in, as these tests need no other callbacks.
        guestos::set_callbacks({}, {}, audio_callbacks_group(), {}, {}, {}, {}, {});
    }
    void TearDown() override {
        // The device is closed while SDL is still running and before the capture and host services
        // it may use are taken away. SDL_Quit therefore comes last.
        reset_audio_output();
        close_wav_capture();
        set_host_services({});
        SDL_Quit();
    }

    // Writes stereo frames into guest memory as the game lays them out (left sample
    // at the lower guest address).
    void write_frames(uint32_t address, const std::vector<int16_t>& interleaved) {
        for (size_t i = 0; i < interleaved.size(); ++i)
            rdram.write16(address + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(interleaved[i]));
    }

    // Setting a frequency is what opens the device, so the output file and the volume must be
    // chosen before this call. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void open_device(uint32_t hz = 48000) {
        testing::internal::CaptureStderr();
        audio_set_frequency(hz);
        log = testing::internal::GetCapturedStderr();
        ASSERT_NE(audio_device(), 0u) << log << SDL_GetError();
    }

    // Waits until the device has taken everything queued, then closes it so that the
    // file holds all it played.
    std::vector<int16_t> played() {
        // The wait is bounded, so a stalled device fails the next check instead of hanging the
        // test.
        for (int i = 0; i < 2000 && audio_queued_bytes() > 0; ++i) SDL_Delay(1);
        EXPECT_EQ(audio_queued_bytes(), 0u);
        // An empty queue shows only that the device has taken the data; the pause gives it time to
        // write the last block to the file.
        SDL_Delay(30);
        reset_audio_output();
        return read_samples(dir / "device.raw");
    }

    // Returns the guest's r2 register: 0 when the buffer was accepted, or a sign-extended -1 when
    // two are already pending. The length is in bytes, so 32 means 16 samples or 8 stereo frames.
    uint64_t set_next_buffer(uint32_t address, uint32_t length) {
        recomp_context ctx = test_support::fresh_context();
        return call_shim(osAiSetNextBuffer_recomp, rdram, ctx, {address, length}).r2;
    }
    uint64_t get_length() {
        recomp_context ctx = test_support::fresh_context();
        return call_shim(osAiGetLength_recomp, rdram, ctx, {}).r2;
    }

    TempFolder dir;
    test_support::TestRdram rdram;
    std::string log;
};

// Eight stereo frames with both extremes of the range and odd values of either sign, so that
// clipping or a wrong rounding direction shows up.
const std::vector<int16_t> pattern = {-3, 3, 1000, -1000, 32767, -32768, 7, -7, 1234, -4321, 2, -2, 99, -99, 15, 16};

TEST_F(AudioOutput, MasterVolumeScalesWhatTheDevicePlays) {
    struct Case {
        int volume;
        std::vector<int16_t> expected;
    };
    // Scaling rounds toward zero: at volume 50, -3 becomes -1, 99 becomes 49 and -4321 becomes
    // -2160.
    const Case cases[] = {
        {100, pattern},
        {50, {-1, 1, 500, -500, 16383, -16384, 3, -3, 617, -2160, 1, -1, 49, -49, 7, 8}},
        {0, std::vector<int16_t>(16, 0)},
    };
    for (const Case& c : cases) {
        // Each volume gets its own file, named before open_device because the disk driver reads
        // the variable when the device opens.
        setenv("SDL_DISKAUDIOFILE", (dir / ("volume" + std::to_string(c.volume) + ".raw")).c_str(), 1);
        run_options.master_volume = c.volume;
        open_device();
        write_frames(buffer_address, pattern);
        ASSERT_EQ(set_next_buffer(buffer_address, 32), 0u);
        for (int i = 0; i < 2000 && audio_queued_bytes() > 0; ++i) SDL_Delay(1);
        SDL_Delay(30);
        reset_audio_output();
        const std::vector<int16_t> out = read_samples(dir / ("volume" + std::to_string(c.volume) + ".raw"));
        if (c.volume == 0) {
            // Sixteen zeros would match any stretch of silence, so the muted case checks every
            // sample in the file, and that something was written at all.
            EXPECT_FALSE(out.empty());
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
        } else {
            EXPECT_TRUE(contains(out, c.expected)) << "volume " << c.volume;
        }
        // The device was closed above, so the AI state is cleared as well before the next volume
        // starts.
        reset_ai_state();
    }
}

TEST_F(AudioOutput, MenuPauseQueuesSilenceAtTheNormalRateWhileTheCaptureKeepsTheGamesOutput) {
    HostServices services = host_services();
    // Only this callback changes; the copied services keep the guest memory pointer set up by the
    // fixture.
    services.menu_pause_requested = [] { return true; };
    set_host_services(services);
    ASSERT_TRUE(open_wav_capture((dir / "capture.wav").string()));
    open_device();

    std::vector<int16_t> frames;
    // No sample is zero, so game sound that leaks through to the device cannot be mistaken for
    // silence. The 1600 samples take 3200 bytes, the length passed below.
    for (int i = 0; i < 1600; ++i) frames.push_back(static_cast<int16_t>(i % 2 ? -500 - i : 500 + i));
    write_frames(buffer_address, frames);
    // The game keeps feeding: the silent buffers are played, so the AI length falls.
    ASSERT_EQ(set_next_buffer(buffer_address, 3200), 0u);
    // The device may already have taken part of it on a busy machine.
    EXPECT_LE(get_length(), 3200u);
    // A length that reaches 0 shows that the silent buffer is consumed like a normal one, so a
    // game that waits on the AI does not stall during the pause.
    for (int i = 0; i < 2000 && get_length() != 0; ++i) SDL_Delay(1);
    EXPECT_EQ(get_length(), 0u);

    const std::vector<int16_t> out = played();
    EXPECT_GE(out.size(), frames.size());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
    close_wav_capture();
    // The first 44 bytes are the WAV header; the samples after it must be the game's own, not the
    // silence that was played.
    EXPECT_EQ(read_samples(dir / "capture.wav", 44), frames);
}

TEST_F(AudioOutput, WavCaptureHeaderAndPatchedSizes) {
    uint8_t header[44];
    make_wav_header(header, 32006, 1000);
    // Worked values for 32006 Hz and 1000 data bytes: the RIFF size is 1000 + 36 = 1036 (0x40C),
    // the rate is 0x7D06, and the byte rate is 32006 * 4 = 128024 (0x1F418), all little-endian.
    const uint8_t expected[44] = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 2, 0, 0x06, 0x7D, 0, 0, 0x18, 0xF4, 0x01, 0,
                                  4, 0, 16, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 44), std::vector<uint8_t>(expected, expected + 44));

    ASSERT_TRUE(open_wav_capture((dir / "capture.wav").string()));
    // The capture is opened before the rate is set, yet its header must end up with this rate.
    open_device(22047);
    write_frames(buffer_address, pattern);
    ASSERT_EQ(set_next_buffer(buffer_address, 32), 0u);
    write_frames(buffer_address + 0x100, {1, 2, 3, 4});
    // A nonzero result means the AI is full and nothing was queued, so trying again cannot add the
    // buffer twice.
    for (int i = 0; i < 2000 && set_next_buffer(buffer_address + 0x100, 8) != 0; ++i) SDL_Delay(1);
    // Read while the capture is still open: the sizes in the header must already cover both
    // buffers, 32 + 8 = 40 bytes.
    const std::string wav = read_file(dir / "capture.wav");
    ASSERT_EQ(wav.size(), 44u + 40u);
    auto u32_at = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8 |
                                     static_cast<uint8_t>(wav[at + 2]) << 16 | static_cast<uint8_t>(wav[at + 3]) << 24);
    };
    EXPECT_EQ(u32_at(4), 40u + 36u);
    EXPECT_EQ(u32_at(40), 40u);
    EXPECT_EQ(u32_at(24), 22047u);
    std::vector<int16_t> all = pattern;
    all.insert(all.end(), {1, 2, 3, 4});
    EXPECT_EQ(read_samples(dir / "capture.wav", 44), all);
}

TEST_F(AudioOutput, OddSampleCountLeavesTheLastSampleSilent) {
    ASSERT_TRUE(open_wav_capture((dir / "capture.wav").string()));
    open_device();
    write_frames(buffer_address, {10, 20, 30, 40});
    testing::internal::CaptureStderr();
    // Three samples make one full stereo frame and a half. The capture still gets three samples,
    // but the unpaired 30 is replaced by 0.
    audio_queue_samples(reinterpret_cast<int16_t*>(rdram.base() + 0x200000), 3);
    testing::internal::GetCapturedStderr();
    close_wav_capture();
    EXPECT_EQ(read_samples(dir / "capture.wav", 44), (std::vector<int16_t>{10, 20, 0}));
}

TEST_F(AudioOutput, BuffersOutsideGuestMemoryAreSkippedAndLoggedEightTimes) {
    open_device();
    // With playback paused nothing leaves the queue, so the byte count at the end is exact.
    SDL_PauseAudioDevice(audio_device(), 1);
    testing::internal::CaptureStderr();
    audio_queue_samples(reinterpret_cast<int16_t*>(rdram.base() + 0x100000), 4);
    // Sixteen samples take 32 bytes, so the buffer would end at 0x800010, 16 bytes past the 8 MiB
    // limit. All ten are skipped but only eight are logged.
    for (int i = 0; i < 10; ++i) audio_queue_samples(reinterpret_cast<int16_t*>(rdram.base() + 0x7FFFF0), 16);
    // Eight samples end exactly at 0x800000, which is still inside. With the first buffer's 8
    // bytes this makes the 8 + 16 checked below.
    audio_queue_samples(reinterpret_cast<int16_t*>(rdram.base() + 0x7FFFF0), 8);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("AUDIO first buffer offset=0x100000 samples=4\n"), 0u) << out;
    size_t bad = 0;
    for (size_t at = out.find("AUDIO BAD buffer offset=0x7FFFF0 samples=16 (outside 8 MiB RDRAM; skipped)\n");
         at != std::string::npos; at = out.find("AUDIO BAD", at + 1))
        ++bad;
    EXPECT_EQ(bad, 8u) << out;
    EXPECT_EQ(audio_queued_bytes(), 8u + 16u);
}

TEST_F(AudioOutput, FrequencyTableAndOneOpenPerRate) {
    struct Case {
        uint32_t requested, actual;
    };
    // The results fit 48681812 divided by the nearest whole divider: for 32000 the quotient is
    // about 1521.3, and 48681812 / 1521 gives 32006 with the fraction dropped.
    for (const Case& c : {Case{22050, 22047}, Case{32000, 32006}, Case{44100, 44095}, Case{48000, 48009},
                          Case{48681812, 48681812}, Case{1, 1}}) {
        uint32_t actual = 0;
        ASSERT_TRUE(ai_actual_frequency(c.requested, actual)) << c.requested;
        EXPECT_EQ(actual, c.actual) << c.requested;
    }
    testing::internal::CaptureStderr();
    recomp_context ctx = test_support::fresh_context();
    EXPECT_EQ(call_shim(osAiSetFrequency_recomp, rdram, ctx, {32000}).r2, sext(32006));
    // Asking for the same rate again must return the same value without another log line, as the
    // exact log below shows.
    EXPECT_EQ(call_shim(osAiSetFrequency_recomp, rdram, ctx, {32000}).r2, sext(32006));
    // Saved now, because the change of rate below opens the device again and may give it another
    // id.
    const uint32_t device = audio_device();
    EXPECT_EQ(call_shim(osAiSetFrequency_recomp, rdram, ctx, {44100}).r2, sext(44095));
    const std::string out = audio_lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(out, "AUDIO frequency=32006 device=" + std::to_string(device) + "\nAUDIO frequency=44095 device=" +
                       std::to_string(audio_device()) + "\n");
    EXPECT_EQ(audio_frequency(), 44095u);
}

TEST_F(AudioOutput, FrequencyWithoutADividerIsAGuestError) {
    // Zero cannot be divided by, and the two large rates lie so far above 48681812 that the
    // nearest divider is 0.
    for (uint32_t requested : {0u, 100000000u, 0xFFFFFFFFu}) {
        uint32_t actual = 0;
        EXPECT_FALSE(ai_actual_frequency(requested, actual)) << requested;
        recomp_context ctx = test_support::fresh_context();
        // The death test runs in a child process, so the failure does not end the loop over the
        // other rates.
        EXPECT_DEATH(call_shim(osAiSetFrequency_recomp, rdram, ctx, {requested}),
                     test_support::literal("FAIL: invalid AI frequency " + std::to_string(requested) + "\n"));
    }
}

TEST_F(AudioOutput, AiLengthRulesAndTheTwoBufferLimit) {
    open_device();
    SDL_PauseAudioDevice(audio_device(), 1);  // nothing plays until resumed
    EXPECT_EQ(set_next_buffer(buffer_address, 8), 0u);
    EXPECT_EQ(set_next_buffer(buffer_address, 0x3FF8), 0u);
    // The length covers only the buffer now playing, so the 0x3FF8 bytes waiting behind it are
    // left out.
    EXPECT_EQ(get_length(), 8u);
    const uint32_t queued = audio_queued_bytes();
    EXPECT_EQ(queued, 8u + 0x3FF8u);
    // Full: -1, and the length is neither checked nor queued.
    EXPECT_EQ(set_next_buffer(buffer_address, 12), sext(0xFFFFFFFFu));
    EXPECT_EQ(audio_queued_bytes(), queued);
    EXPECT_EQ(ai_pending_count(), 2u);

    // Let part of it play, then look at what the AI reports.
    SDL_PauseAudioDevice(audio_device(), 0);
    for (int i = 0; i < 2000 && audio_queued_bytes() > 0x2000; ++i) SDL_Delay(1);
    SDL_PauseAudioDevice(audio_device(), 1);
    const uint32_t left = audio_queued_bytes();
    // Less than the second buffer's size is left, so the first has finished and the rest belongs
    // to the second alone.
    ASSERT_LT(left, 0x3FF8u);
    // The reported length is rounded down to a multiple of 8: with 0x1FFC bytes left it would be
    // 0x1FF8.
    EXPECT_EQ(get_length(), left & ~7u);
    EXPECT_EQ(ai_pending_count(), left ? 1u : 0u);

    // 12 and 0x3FFF9 are not multiples of 8, 0 is empty and 0x40000 is too long. The largest
    // accepted length, 0x3FFF8, is tried after the loop.
    for (uint32_t bad : {0u, 12u, 0x40000u, 0x3FFF9u}) {
        // Empties the queue so that the AI is not full; otherwise the call could return -1 before
        // it looks at the length.
        SDL_ClearQueuedAudio(audio_device());
        EXPECT_DEATH(set_next_buffer(buffer_address, bad),
                     test_support::literal("FAIL: invalid AI DMA length " + std::to_string(bad) + " from 0x80200000\n"));
    }
    SDL_ClearQueuedAudio(audio_device());
    EXPECT_EQ(set_next_buffer(buffer_address, 0x3FFF8), 0u);
}

TEST_F(AudioOutput, WithoutADeviceEveryBufferCountsAsPlayed) {
    testing::internal::CaptureStderr();
    // Five buffers in a row pass the limit of two, so each is accepted only because none stays
    // pending without a device.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(set_next_buffer(buffer_address, 16), 0u);
    EXPECT_EQ(get_length(), 0u);
    EXPECT_EQ(audio_get_frames_remaining(), 0u);
    testing::internal::GetCapturedStderr();
}

} // namespace
