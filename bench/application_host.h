#pragma once

// The host a benchmark runs an RO64::Application in, in place of the guest: guest memory, the
// VI registers in the demo's NTSC 320 × 240 16-bit mode showing the picture at kFramebuffer,
// and the MI interrupt word. The bindings point into the record, so it stays where it is and
// outlives the application made from them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ro64/render/application.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/ubershader.h"

namespace bench {

struct ApplicationHost {
    static constexpr uint32_t kFramebuffer = 0x100000;
    // The demo's NTSC 320 × 240 16-bit mode, gamma off.
    static constexpr uint32_t kViRegisters[14] = {
        0x3116, kFramebuffer + 640, 320,        0x20D,      0,          0x03E52239, 0x20D,
        0xC15,  0x0C150C15,        0x006C02EC, 0x002501FF, 0x000E0204, 0x200,      0x400};

    explicit ApplicationHost(size_t rdramBytes = size_t(8) << 20) : rdram(rdramBytes) {
        for (int i = 0; i < 14; i++) {
            viRegisters[i] = kViRegisters[i];
        }
    }
    ApplicationHost(const ApplicationHost&) = delete;
    ApplicationHost& operator=(const ApplicationHost&) = delete;

    // Bindings to this record's memory and registers; a null window lets the application open one.
    RO64::Application::HostBindings bindings(SDL_Window* window = nullptr) {
        RO64::Application::HostBindings out;
        out.window = window;
        out.rdram = rdram.data();
        out.rdramSize = rdram.size();
        out.miInterrupt = &miInterrupt;
        out.checkInterrupts = [] {};
        for (int i = 0; i < 14; i++) {
            out.viRegisters[i] = &viRegisters[i];
        }
        return out;
    }

    // Sets `app` up with its swap chain and waits until set-up has finished in the background
    // too (waitForPipelines); false, said on standard error, when that fails.
    static bool setUp(RO64::Application& app) {
        if (app.setup() != RO64::SetupResult::Success || app.swapChain == nullptr) {
            std::fprintf(stderr, "the application could not be set up\n");
            return false;
        }
        waitForPipelines(app);
        return true;
    }

    // The ubershader's pipelines are built on threads of their own after set-up; until they are
    // there, the first frames wait for them, and their building counts in the process's time and
    // memory. A benchmark that measures set-up's result waits for them first.
    static void waitForPipelines(RO64::Application& app) {
        if (RO64::Ubershader* ubershader = app.shaderCache->ubershader()) {
            ubershader->waitForPipelines();
        }
    }

    // A new picture for a retrace: one word of the picture at kFramebuffer set to `counter`,
    // a different word for each of 1,000 counts in a row.
    void changePicture(uint32_t counter) {
        std::memcpy(&rdram[kFramebuffer + 4 * (counter % 1000)], &counter, 4);
    }

    // A configuration that neither reads nor writes the user's data folder or configuration file.
    static RO64::Application::AppConfiguration configuration() {
        RO64::Application::AppConfiguration out;
        out.useAppDataPath = false;
        out.useConfigurationFile = false;
        return out;
    }

    std::vector<uint8_t> rdram;
    uint32_t viRegisters[14];
    uint32_t miInterrupt = 0;
};

} // namespace bench
