// What the renderer context reads of the runtime and the front end, as one record: the
// program fills it from those modules, tests from their own stand-ins.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "guestos/src/vi_state.h"
#include "ro64/render/application.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

struct RO64ContextServices {
    // The VI register block of the latest retrace; one address for the life of the process.
    const guestos::ViRegisters* (*viRegisters)() = nullptr;
    std::span<const uint8_t> (*rom)() = nullptr;
    uint32_t (*liveProcesses)() = nullptr;
    uint32_t (*peakProcesses)() = nullptr;
    uint32_t (*pollCount)() = nullptr;
    // The path of a display-list dump whose time has come, handed out once; empty otherwise.
    std::string (*takeDueDisplayListDump)() = nullptr;
    // The in-game menu is open: a present is written on every retrace. Not set: never open.
    bool (*menuOpen)() = nullptr;
    // Hands the set-up renderer to the in-game menu (true: Vulkan). Not set: no menu.
    void (*menuRenderDevice)(RO64::Application* application, bool vulkan) = nullptr;
    RunOptions* options = nullptr;
    // Raised by the front end, consumed at the next screen update.
    std::atomic<uint8_t>* videoSettingsChanged = nullptr;
    std::atomic<uint8_t>* widescreenChanged = nullptr;
    // Guest memory that the renderer may read, from the RDRAM pointer on.
    size_t rdramSize = 0;
    // The renderer's own seams; empty in the program.
    RO64::Application::Seams seams;
};

// The runtime's and the front end's own entries.
RO64ContextServices program_context_services();
