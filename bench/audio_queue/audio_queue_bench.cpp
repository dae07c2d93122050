// The SDL audio queue under a game-like producer: once per VI (60 Hz) the producer asks
// the AI how much is left of its buffer (osAiGetLength) and, when fewer than two
// buffers are pending, hands over the next one (osAiSetNextBuffer; when it refuses, the
// same buffer is offered again at the next VI), each holding the samples of three VIs. The device takes the queue in periods of 512 frames, so a
// buffer must outlast two periods and the VI it waits for. A watcher samples the SDL queue every
// 0.5 ms. Prints how often the queue was found empty after the start, its lowest and
// highest fill, and the highest fill against the bound of two pending AI buffers.
//
// audio_queue_bench [SECONDS=60] [REQUESTED_HZ=32000] [VIS_PER_BUFFER=3];
// the SDL driver is SDL_AUDIODRIVER (dummy when not set). With the disk driver the
// played file is scanned for silence the producer never made (its samples are never 0).
#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/audio/ai_shims.h"
#include "frontend/src/audio/audio_output.h"
#include "frontend/src/input/host_services.h"
#include "guestos/src/callbacks.h"
#include "guestos/src/rdram.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t buffer_base = 0x80300000u;

struct ShimContext {
    recomp_context ctx{};
    uint64_t call(void (*shim)(uint8_t*, recomp_context*), uint8_t* rdram, uint32_t a0 = 0, uint32_t a1 = 0) {
        ctx.r4 = a0;
        ctx.r5 = a1;
        ctx.f_odd = &ctx.f0.u32h;
        shim(rdram, &ctx);
        return ctx.r2;
    }
};

} // namespace

constexpr const char* kUsage =
    "usage: audio_queue_bench [SECONDS=60] [REQUESTED_HZ=32000] [VIS_PER_BUFFER=3]\n"
    "The SDL audio queue fed once per VI as the game feeds the AI; the driver is SDL_AUDIODRIVER\n"
    "(dummy when not set). Prints how often the queue ran dry, its lowest and highest fill.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const uint32_t requested = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 32000;
    setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<uint8_t> memory(0x800000, 0);
    uint8_t* rdram = memory.data();
    HostServices services;
    services.rdram = rdram;
    set_host_services(services);
    guestos::set_callbacks({}, {}, audio_callbacks_group(), {}, {}, {}, {}, {});

    ShimContext game;
    const uint32_t rate = static_cast<uint32_t>(game.call(osAiSetFrequency_recomp, rdram, requested));
    if (audio_device() == 0) {
        std::fprintf(stderr, "no audio device: %s\n", SDL_GetError());
        return 1;
    }
    const double frames_per_vi = rate / 60.0;
    // Three VIs' samples per buffer, in steps of 16 frames.
    const double vis_per_buffer = argc > 3 ? std::atof(argv[3]) : 3.0;
    const int frames_per_buffer = std::clamp((static_cast<int>(frames_per_vi * vis_per_buffer) + 15) & ~15, 16, 0x3FFF8 / 4);

    std::atomic<bool> started{false}, done{false};
    std::atomic<uint64_t> samples{0}, empty_samples{0};
    std::atomic<uint32_t> low{UINT32_MAX}, high{0};
    std::thread watcher([&] {
        while (!done.load()) {
            const uint32_t q = audio_queued_bytes();
            if (started.load()) {
                ++samples;
                if (q == 0) ++empty_samples;
                if (q < low.load()) low.store(q);
                if (q > high.load()) high.store(q);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    uint64_t buffers = 0, full = 0, frames_total = 0, length_calls = 0;
    uint32_t largest = 0;
    double late_max = 0;
    int which = 0;
    bool ready = false; // a buffer is mixed and waits for the AI
    const int frames = frames_per_buffer;
    const uint32_t length = static_cast<uint32_t>(frames) * 4;
    const auto begin = Clock::now();
    const auto vi = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
    auto next = begin;
    double phase = 0;
    while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
        game.call(osAiGetLength_recomp, rdram);
        ++length_calls;
        const uint32_t address = buffer_base + static_cast<uint32_t>(which) * 0x10000u;
        if (!ready) {
            for (int f = 0; f < frames; ++f) {
                const int16_t s = static_cast<int16_t>(2000 + 1000 * std::sin(phase));
                phase += 2 * M_PI * 440.0 / rate;
                guestos::store_u16(rdram, address + 4u * f, static_cast<uint16_t>(s));
                guestos::store_u16(rdram, address + 4u * f + 2, static_cast<uint16_t>(s));
            }
            ready = true;
        }
        // Two buffers pending: the AI refuses, and the same buffer is offered next VI.
        if (game.call(osAiSetNextBuffer_recomp, rdram, address, length) == 0) {
            ready = false;
            ++buffers;
            frames_total += frames;
            largest = std::max(largest, length);
            which = (which + 1) % 3;
        } else {
            ++full;
        }
        // The queue counts from the second buffer on: the device starts from nothing.
        if (buffers == 2 && !started.load()) started.store(true);
        next += vi;
        std::this_thread::sleep_until(next);
        late_max = std::max(late_max, std::chrono::duration<double>(Clock::now() - next).count());
    }
    done.store(true);
    watcher.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

    const uint32_t bound = 2 * largest;
    bench::printLoadAverage();
    std::printf("audio queue: driver %s, requested %u Hz, device rate %u Hz, %.1f s\n", SDL_GetCurrentAudioDriver(),
                requested, rate, elapsed);
    std::printf("  VIs                   %llu; buffers queued %llu of %d frames (%.1f per s), refused as full %llu\n",
                static_cast<unsigned long long>(length_calls), static_cast<unsigned long long>(buffers), frames,
                buffers / elapsed, static_cast<unsigned long long>(full));
    std::printf("  frames fed            %llu (%.1f per s)\n", static_cast<unsigned long long>(frames_total),
                frames_total / elapsed);
    std::printf("  queue samples         %llu, found empty %llu\n", static_cast<unsigned long long>(samples.load()),
                static_cast<unsigned long long>(empty_samples.load()));
    std::printf("  queue fill            min %u bytes (%.1f ms), max %u bytes (%.1f ms)\n", low.load(),
                low.load() / 4.0 * 1000.0 / rate, high.load(), high.load() / 4.0 * 1000.0 / rate);
    std::printf("  bound (2 AI buffers)  %u bytes: %s\n", bound, high.load() <= bound ? "kept" : "EXCEEDED");
    std::printf("  producer wake-up      latest %.2f ms after its VI\n", late_max * 1000.0);
    reset_audio_output();
    // The disk driver writes what the device played: silence the producer never made
    // (its samples are never 0) is an underrun.
    if (const char* file = std::getenv("SDL_DISKAUDIOFILE"); file && std::string(SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "") == "disk") {
        std::vector<int16_t> played;
        if (std::FILE* f = std::fopen(file, "rb")) {
            int16_t chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 2, 4096, f)) > 0) played.insert(played.end(), chunk, chunk + n);
            std::fclose(f);
        }
        size_t first = 0;
        while (first < played.size() && played[first] == 0) ++first;
        size_t silent = 0;
        for (size_t i = first; i < played.size(); ++i) silent += played[i] == 0;
        std::printf("  played after start    %zu frames, silent frames inserted %zu\n", (played.size() - first) / 2, silent / 2);
        std::printf("  never dry after start: %s\n", silent == 0 ? "yes" : "NO");
    } else {
        std::printf("  never dry after start: %s\n", empty_samples.load() == 0 ? "yes" : "NO (queue seen empty)");
    }
    SDL_Quit();
    return 0;
}
