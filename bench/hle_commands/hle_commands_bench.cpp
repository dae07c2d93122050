// The interpreter's dispatch on one core. About 1,000,000 state commands and nested calls in
// the F3D family's encoding, walked 20 times: commands per second and the ratio of the walk's
// time to an empty 256-entry dispatch loop over the same command words. Given a captured
// graphics task (argument 1, or the demo's first capture when the build has one), the median
// time of one task walked to its full sync.
//
// Prints `name value` lines: commands_per_second, dispatch_ratio, demo_frame_us.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/common/config/user_configuration.h"
#include "ro64/hle/gbi/gbi.h"
#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/hle/workload/workload_queue.h"

namespace {

using namespace RO64;
using Clock = std::chrono::steady_clock;

constexpr int Walks = 20;
constexpr uint32_t Calls = 1000;
constexpr uint32_t CalledLength = 999;  // state commands of the called list, before its end
constexpr uint32_t TopList = 0x10000;
constexpr uint32_t CalledList = 0x100000;
constexpr size_t MemorySize = 8 << 20;

// State commands of the F3D encoding, in turn.
constexpr uint32_t StateCommands[][2] = {
    {0xB7000000, 0x00000205},  // G_SETGEOMETRYMODE
    {0xFA000000, 0x11223344},  // G_SETPRIMCOLOR
    {0xB6000000, 0x00000004},  // G_CLEARGEOMETRYMODE
    {0xFB000000, 0x55667788},  // G_SETENVCOLOR
    {0xB4000000, 0x00000001},  // G_RDPHALF_1
    {0xB900031D, 0x0F0A4030},  // G_SETOTHERMODE_L
    {0xE7000000, 0x00000000},  // G_RDPPIPESYNC
    {0xBB000001, 0xFFFFFFFF},  // G_TEXTURE
};

void write32(std::vector<uint8_t>& rdram, uint32_t address, uint32_t value) {
    std::memcpy(&rdram[address], &value, 4);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The State with stand-ins for the application's objects.
struct Harness {
    explicit Harness(std::vector<uint8_t>& memory)
        : rdram(memory), state(rdram.data(), rdram.size(), &interrupts, [] {}) {
        external.interpreter = &interpreter;
        external.workloadQueue = &workloads;
        external.presentQueue = &presents;
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        state.attach(external);
        interpreter.setState(&state);
    }

    std::vector<uint8_t>& rdram;
    uint32_t interrupts = 0;
    WorkloadQueue workloads;
    PresentQueue presents;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    Interpreter interpreter;
    StateExternal external;
    State state;
};

// The empty loop: the same indexed load and indirect call per command, to handlers that do
// nothing.
std::array<GBIFunction, 256> emptyTable;
void emptyHandler(State*, DisplayList**) {}

void commandFigures() {
    std::vector<uint8_t> rdram(MemorySize, 0);
    for (uint32_t i = 0; i < Calls; i++) {
        write32(rdram, TopList + i * 8, 0x06000000);  // G_DL, pushed
        write32(rdram, TopList + i * 8 + 4, CalledList);
    }
    write32(rdram, TopList + Calls * 8, 0xB8000000);
    for (uint32_t i = 0; i < CalledLength; i++) {
        const uint32_t* command = StateCommands[i % std::size(StateCommands)];
        write32(rdram, CalledList + i * 8, command[0]);
        write32(rdram, CalledList + i * 8 + 4, command[1]);
    }
    write32(rdram, CalledList + CalledLength * 8, 0xB8000000);
    const uint64_t commands = uint64_t(Calls) * (CalledLength + 2) + 1;

    Harness h(rdram);
    GBI f3d;
    f3d.ucode = GBIUCode::F3D;
    f3d.setupRDPCommands(true);
    f3d.setupF3D();
    h.interpreter.currentGBI = &f3d;
    h.state.rsp->setGBI(f3d);

    // The same words in walk order, for the empty loop.
    std::vector<DisplayList> words;
    words.reserve(commands);
    for (uint32_t i = 0; i < Calls; i++) {
        words.push_back(*reinterpret_cast<DisplayList*>(&rdram[TopList + i * 8]));
        for (uint32_t k = 0; k <= CalledLength; k++) {
            words.push_back(*reinterpret_cast<DisplayList*>(&rdram[CalledList + k * 8]));
        }
    }
    words.push_back(*reinterpret_cast<DisplayList*>(&rdram[TopList + Calls * 8]));
    emptyTable.fill(emptyHandler);

    std::vector<double> walkSeconds;
    std::vector<double> emptySeconds;
    for (int pass = 0; pass < Walks + 2; pass++) {
        auto start = Clock::now();
        h.interpreter.processRSPList(TopList, reinterpret_cast<DisplayList*>(&rdram[TopList]));
        const double walk = std::chrono::duration<double>(Clock::now() - start).count();

        start = Clock::now();
        State* state = &h.state;
        for (DisplayList& word : words) {
            DisplayList* cursor = &word;
            emptyTable[word.command()](state, &cursor);
        }
        const double empty = std::chrono::duration<double>(Clock::now() - start).count();
        if (pass >= 2) {
            walkSeconds.push_back(walk);
            emptySeconds.push_back(empty);
        }
        // The colour changes accumulate in the draw status; nothing draws.
        h.workloads.writeWorkload().resetForFrame(uint64_t(pass));
    }
    const double walk = median(walkSeconds);
    std::printf("commands_per_second %.0f\n", double(commands) / walk);
    std::printf("dispatch_ratio %.2f\n", walk / median(emptySeconds));
}

// A capture file: "KESTCAP1", the task number, the memory size, the 16-word task record,
// then guest memory.
bool readCapture(const std::string& path, uint32_t task[16], std::vector<uint8_t>& rdram) {
    std::ifstream in(path, std::ios::binary);
    char mark[8];
    uint32_t number = 0;
    uint32_t size = 0;
    in.read(mark, 8);
    in.read(reinterpret_cast<char*>(&number), 4);
    in.read(reinterpret_cast<char*>(&size), 4);
    in.read(reinterpret_cast<char*>(task), 64);
    if (!in || std::memcmp(mark, "KESTCAP1", 8) != 0 || size != MemorySize) {
        return false;
    }
    rdram.resize(size);
    in.read(reinterpret_cast<char*>(rdram.data()), size);
    return bool(in);
}

void frameFigure(const std::string& path) {
    uint32_t task[16];
    std::vector<uint8_t> rdram;
    if (!readCapture(path, task, rdram)) {
        std::fprintf(stderr, "no capture at %s: demo_frame_us not measured\n", path.c_str());
        return;
    }
    Harness h(rdram);
    std::vector<double> micros;
    for (int pass = 0; pass < 200 + 10; pass++) {
        h.workloads.writeWorkload().resetForFrame(uint64_t(pass));
        const auto start = Clock::now();
        // The renderer context's sequence for one task; the list ends with its full sync.
        h.state.rsp->reset();
        h.interpreter.loadUCodeGBI(task[4] & 0x3FFFFFF, task[6] & 0x3FFFFFF, true);
        const uint32_t list = task[12] & 0x3FFFFFF;
        h.interpreter.processRSPList(list, reinterpret_cast<DisplayList*>(rdram.data() + list));
        h.state.raiseSPInterrupt();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (pass >= 10) {
            micros.push_back(us);
        }
    }
    std::printf("demo_frame_us %.1f\n", median(micros));
}

} // namespace

constexpr const char* kUsage =
    "usage: hle_commands_bench [CAPTURED_TASK]\n"
    "The display-list interpreter's dispatch on one core, against an empty dispatch loop, and the\n"
    "median time of one captured graphics task (default: the demo's first capture, when built).\n"
    "Prints commands_per_second, dispatch_ratio and demo_frame_us.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    commandFigures();
    bench::printLoadAverage();
    frameFigure(argc > 1 ? argv[1] : KESTRUNE_BENCH_DEMO_CAPTURE);
    return 0;
}
