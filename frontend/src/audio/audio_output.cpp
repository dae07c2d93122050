/*
 * Takes sample buffers out of guest memory, checks that they lie within it, puts the stereo
 * channels in order and passes them to the WAV capture and then to an SDL queue. The device is
 * opened by setting a frequency; until then buffers are checked but not played. The device id and
 * rate are atomics, and an id of 0 means that there is no device.
 */
#include "frontend/src/audio/audio_output.h"

#include "frontend/src/audio/wav_capture.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/settings/run_options.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint64_t rdram_size = 0x800000;

std::atomic<uint32_t> device_id{0};
std::atomic<uint32_t> frequency{0};
std::atomic<bool> first_buffer_logged{false};
std::atomic<int> bad_buffers_logged{0};

} // namespace

void apply_master_volume(int16_t* samples, size_t count, int volume) {
    if (volume >= 100) return;
    // The product is formed in 32 bits, where a 16-bit sample times a percentage below 100 fits;
    // -101 at 50 becomes -50, since division truncates toward zero.
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(int32_t{samples[i]} * volume / 100);
}

void audio_queue_samples(int16_t* samples, size_t n) {
    uint8_t* rdram = host_services().rdram;
    // This is unsigned, so a pointer below rdram wraps to a huge offset; the range test therefore
    // compares the two pointers as well.
    const uint64_t offset = reinterpret_cast<uintptr_t>(samples) - reinterpret_cast<uintptr_t>(rdram);
    if (!first_buffer_logged.exchange(true)) {
        std::fprintf(stderr, "AUDIO first buffer offset=0x%llX samples=%zu\n", static_cast<unsigned long long>(offset), n);
        std::fflush(stderr);
    }
    // A buffer must lie inside the 8 MiB of guest memory (and guest memory must be known).
    if (!rdram || reinterpret_cast<uintptr_t>(samples) < reinterpret_cast<uintptr_t>(rdram) || n > rdram_size ||
        offset + 2 * static_cast<uint64_t>(n) > rdram_size) {
        // The first 8 bad buffers are reported, so a stream of them does not flood the log.
        if (bad_buffers_logged.fetch_add(1) < 8) {
            std::fprintf(stderr, "AUDIO BAD buffer offset=0x%llX samples=%zu (outside 8 MiB RDRAM; skipped)\n",
                         static_cast<unsigned long long>(offset), n);
            std::fflush(stderr);
        }
        return;
    }

    // Guest words are kept in host order: the two samples of a stereo frame sit swapped.
    std::vector<int16_t> out(n, 0);
    // Only whole pairs are swapped: with n = 5 the last output sample stays 0, and samples[n] is
    // never read.
    for (size_t i = 0; i + 1 < n; i += 2) {
        out[i] = samples[i + 1];
        out[i + 1] = samples[i];
    }

    // The capture comes before the device check, the mute and the volume, so it records full-level
    // sound even with no device open.
    wav_capture_write(out.data(), n, frequency.load());

    const uint32_t device = device_id.load();
    if (device == 0) return;
    // Silence is queued in place of the sound rather than dropped, so the queued byte count, from
    // which the AI shims work out progress, keeps moving.
    if (host_menu_pause_requested())
        std::fill(out.begin(), out.end(), int16_t{0});
    else
        apply_master_volume(out.data(), n, run_options.master_volume);
    SDL_QueueAudio(device, out.data(), static_cast<Uint32>(n * 2));
}

// A frame is two 16-bit samples, 4 bytes.
size_t audio_get_frames_remaining() { return audio_queued_bytes() / 4; }

uint32_t audio_queued_bytes() {
    const uint32_t device = device_id.load();
    return device == 0 ? 0 : SDL_GetQueuedAudioSize(device);
}

uint32_t audio_device() { return device_id.load(); }
uint32_t audio_frequency() { return frequency.load(); }

void audio_set_frequency(uint32_t hz) {
    if (hz == frequency.load()) return;
    // The id is set to 0 before the close, so calls that load it afterwards see no device rather
    // than a closed one.
    if (const uint32_t old = device_id.exchange(0)) SDL_CloseAudioDevice(old);

    SDL_AudioSpec want{};
    want.freq = static_cast<int>(hz);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    want.callback = nullptr;
    SDL_AudioSpec have{};
    const std::string& name = run_options.audio_device;
    // Passing 0 for the allowed changes makes SDL convert to the hardware format itself, so queued
    // sizes stay in 16-bit stereo bytes.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    // A named device that cannot be opened falls back to the default one.
    if (device == 0 && !name.empty()) device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // SDL opens devices paused; without this the queue would never drain.
    if (device != 0) SDL_PauseAudioDevice(device, 0);
    device_id.store(device);
    frequency.store(hz);
    std::fprintf(stderr, "AUDIO frequency=%u device=%u\n", hz, static_cast<unsigned>(device));
}

guestos::AudioCallbacks audio_callbacks_group() {
    guestos::AudioCallbacks group;
    group.queue_samples = audio_queue_samples;
    group.get_frames_remaining = audio_get_frames_remaining;
    group.set_frequency = audio_set_frequency;
    return group;
}

void reset_audio_output() {
    if (const uint32_t old = device_id.exchange(0)) SDL_CloseAudioDevice(old);
    // A rate of 0 makes the next nonzero audio_set_frequency differ from the stored rate, so it
    // opens a device again.
    frequency.store(0);
    first_buffer_logged.store(false);
    bad_buffers_logged.store(0);
}
