// Hostile display lists through the renderer context's call sequence, each task followed by
// the full sync: seeded random command words, and lists of a family's own command bytes
// whose operands are chosen to hurt (counts at their maximum, addresses at and past the end
// of guest memory, lists that call or branch to themselves, segment tables pointing
// anywhere, loads of vertices, matrices and textures that run past memory, zero sizes).
// Every walk has to end, and nothing may touch memory outside guest memory (the sanitizer
// build checks that). No frame may stall or blow up either: each has a ceiling on the processor
// time its thread spends and on the memory it takes, both far above what a frame needs.
#include <gtest/gtest.h>

#include <time.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "ro64/hle/gbi/gbi_database.h"
#include "ro64/hle/gbi/gbi_handlers.h"
#include "tests/hle/graphics_task.h"
#include "tests/hle/recording_framebuffer_renderer.h"
#include "tests/hle/state_fixture.h"
#include "tests/hle/test_texture_cache.h"
#include "tests/support/resident_memory.h"

namespace {

using namespace RO64;

// Guest memory: the microcode segments, data the lists point at, the lists, and more data
// against the end of memory.
constexpr uint32_t TextBase = 0x1000;
constexpr uint32_t TextSpacing = 0x100;
constexpr uint32_t SegmentSize = 0x40;
constexpr uint32_t DataAddress = 0x3000;
constexpr uint32_t AssetBase = 0x10000;
constexpr uint32_t AssetSize = 0x40000;
constexpr uint32_t ListBase = 0x100000;
constexpr uint32_t ListArea = 0x20000;
constexpr uint32_t TailSize = 0x10000;
constexpr uint32_t ExtendedMagic = 0x525464;

// Ceilings of one frame (a task and its full sync). A hostile frame takes milliseconds and a
// few MiB; the faults these catch took seconds (a background strip replayed as 67 million
// TMEM writes) and gigabytes (a list that loops, drawing, until the command budget).
constexpr double FrameSeconds = 10.0;  // of this thread's processor time, which a busy machine does not stretch
constexpr uint64_t FrameBytes = uint64_t(1) << 30;

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs one frame and holds it to the ceilings.
template <typename Frame> void withinCeilings(Frame&& frame) {
    const test_support::ResidentGrowth growth;
    const double start = threadSeconds();
    frame();
    EXPECT_LT(threadSeconds() - start, FrameSeconds);
    EXPECT_LT(growth.peak(), FrameBytes) << (growth.peak() >> 20) << " MiB";
}

constexpr GBIFlags AllFlags{.LX = true, .NoN = true, .Rej = true, .H = true, .pointLighting = true};
const std::array<GBIDescriptor, 22> Microcodes = {{
    {"F3D", GBIUCode::F3D, {}},         {"F3D+", GBIUCode::F3D, AllFlags},
    {"F3DGE", GBIUCode::F3DGE, {}},     {"F3DGE+", GBIUCode::F3DGE, AllFlags},
    {"F3DPD", GBIUCode::F3DPD, {}},     {"F3DPD+", GBIUCode::F3DPD, AllFlags},
    {"F3DWR", GBIUCode::F3DWR, {}},     {"F3DWR+", GBIUCode::F3DWR, AllFlags},
    {"F3DEX", GBIUCode::F3DEX, {}},     {"F3DEX+", GBIUCode::F3DEX, AllFlags},
    {"F3DEX2", GBIUCode::F3DEX2, {}},   {"F3DEX2+", GBIUCode::F3DEX2, AllFlags},
    {"F3DZEX2", GBIUCode::F3DZEX2, {}}, {"F3DZEX2+", GBIUCode::F3DZEX2, AllFlags},
    {"S2DEX", GBIUCode::S2DEX, {}},     {"S2DEX+", GBIUCode::S2DEX, AllFlags},
    {"S2DEX2", GBIUCode::S2DEX2, {}},   {"S2DEX2+", GBIUCode::S2DEX2, AllFlags},
    {"L3DEX2", GBIUCode::L3DEX2, {}},   {"L3DEX2+", GBIUCode::L3DEX2, AllFlags},
    {"None", GBIUCode::None, {}},       {"None+", GBIUCode::None, AllFlags},
}};

constexpr uint32_t textAddress(size_t microcode) { return TextBase + uint32_t(microcode) * TextSpacing; }

// A segment's bytes: distinct for every microcode, the data segment `Microcodes.size()`.
std::vector<uint8_t> segmentBytes(size_t index) {
    std::vector<uint8_t> bytes(SegmentSize);
    for (uint32_t i = 0; i < SegmentSize; i++) {
        bytes[i] = uint8_t(index * 37 + i * 11 + 3);
    }
    return bytes;
}

// Rows for the microcodes above: each text segment names its microcode, the shared data
// segment names them all.
GBIDatabase hostileDatabase() {
    GBIDatabase database;
    GBISegmentHash data{SegmentSize, 0, {}};
    for (size_t i = 0; i < Microcodes.size(); i++) {
        const std::vector<uint8_t> text = segmentBytes(i);
        database.text.push_back({SegmentSize, XXH3_64bits(text.data(), text.size()), {&Microcodes[i]}});
        data.candidates.push_back(&Microcodes[i]);
    }
    const std::vector<uint8_t> bytes = segmentBytes(Microcodes.size());
    data.hash = XXH3_64bits(bytes.data(), bytes.size());
    database.data.push_back(data);
    return database;
}

enum class Path { Workload, RenderToRAM };

// Writes one frame's hostile lists and picks its task.
class HostileFrame {
public:
    HostileFrame(uint32_t seed, uint8_t* rdram, uint32_t memorySize)
        : rng(seed), rdram(rdram), memorySize(memorySize) {}

    uint32_t below(uint32_t n) { return uint32_t(rng() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }

    // A w1 that is usually an address: at, around and past the end of memory, inside the
    // lists, segmented, or anything.
    uint32_t address(uint32_t listStart) {
        switch (below(12)) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return uint32_t(rng());
        case 3: return memorySize - 8 * below(9);
        case 4: return memorySize + below(64);
        case 5: return AssetBase + below(AssetSize);
        case 6: return (below(16) << 24) | below(0x10000);
        case 7: return listStart;
        case 8: return textAddress(below(uint32_t(Microcodes.size())));
        case 9: return DataAddress;
        case 10: return 0x80000000u | (AssetBase + below(AssetSize));
        default: return ListBase + 8 * below(ListArea / 8);
        }
    }

    // The low 24 bits of w0: counts and indices at their limits, zero, or anything.
    uint32_t fields() {
        switch (below(5)) {
        case 0: return 0xFFFFFFu;
        case 1: return 0;
        case 2: return below(64);
        default: return uint32_t(rng()) & 0xFFFFFFu;
        }
    }

    // `count` commands at `at` (inside the list area): random words, or the family's own
    // command bytes with hostile operands, mostly ended by the family's G_ENDDL.
    void writeList(uint32_t at, uint32_t count, const GBI& family, bool randomWords) {
        std::vector<uint8_t> bytes;
        uint8_t endByte = 0;
        uint8_t noOpByte = 0;
        for (uint32_t op = 0; op < 256; op++) {
            if (family.table[op] == nullptr) continue;
            bytes.push_back(uint8_t(op));
            if (family.table[op] == gbi::endList) endByte = uint8_t(op);
            if (family.table[op] == spNoopOrExtendedGBI) noOpByte = uint8_t(op);
        }
        const bool f3dex2Numbering = endByte == 0xDF;
        uint8_t extendedOpcode = 0;
        for (uint32_t i = 0; i < count; i++) {
            uint32_t w0 = uint32_t(rng());
            uint32_t w1 = uint32_t(rng());
            if (!randomWords) {
                const uint32_t pick = below(100);
                if (pick < 6) {
                    // A segment pointing anywhere.
                    const uint32_t segment = below(16);
                    w0 = f3dex2Numbering ? 0xDB060000u | (segment * 4) : 0xBC000006u | ((segment * 4) << 8);
                    w1 = address(at);
                } else if (pick < 10 && noOpByte != 0) {
                    // The extended commands: switched on, off, or a call or branch.
                    w0 = (uint32_t(noOpByte) << 24) | ExtendedMagic;
                    const uint32_t kind = below(5);
                    if (kind == 1) extendedOpcode = uint8_t(below(2) == 0 ? 0x64 : below(256));
                    w1 = (kind << 28) | (kind == 1 ? extendedOpcode : (address(at) & 0xFFFFFFFu));
                } else if (pick < 18 && extendedOpcode != 0) {
                    w0 = (uint32_t(extendedOpcode) << 24) | below(56);
                    w1 = chance(50) ? address(at) : uint32_t(rng());
                } else if (pick < 97 && !bytes.empty()) {
                    w0 = (uint32_t(bytes[below(uint32_t(bytes.size()))]) << 24) | fields();
                    w1 = chance(60) ? address(at) : uint32_t(rng());
                }
            }
            if (i + 1 == count && chance(90)) {
                w0 = uint32_t(endByte) << 24;
            }
            std::memcpy(rdram + at + i * 8, &w0, 4);
            std::memcpy(rdram + at + i * 8 + 4, &w1, 4);
        }
    }

    void fill(uint32_t at, uint32_t size) {
        for (uint32_t i = 0; i < size; i += 4) {
            const uint32_t word = uint32_t(rng());
            std::memcpy(rdram + at + i, &word, 4);
        }
    }

    std::mt19937_64 rng;
    uint8_t* rdram;
    uint32_t memorySize;
};

class HostileState : public hle_test::StateTest {
protected:
    explicit HostileState(Path path) : walker(hostileDatabase()) {
        useRecordingDevice();
        external.interpreter = &walker;
        external.textureCache = &textureCache;
        if (path == Path::RenderToRAM) {
            external.application = &services;
            emulatorConfig.framebuffer.renderToRAM = true;
            state.setup(external);
        } else {
            state.attach(external);
        }
        walker.setState(&state);
        // Random words everywhere, so that a walk that lands anywhere meets commands.
        HostileFrame(1, rdram.data(), uint32_t(rdram.size())).fill(0, uint32_t(rdram.size()));
        for (size_t i = 0; i <= Microcodes.size(); i++) {
            const std::vector<uint8_t> bytes = segmentBytes(i);
            std::memcpy(rdram.data() + (i < Microcodes.size() ? textAddress(i) : DataAddress), bytes.data(),
                        bytes.size());
        }
        // Builds every family's record, whose command bytes the lists are made of.
        testing::internal::CaptureStderr();
        for (size_t i = 0; i < Microcodes.size(); i++) {
            records[i] = walker.gbiManager.getGBIForRDRAM(state.rdramBytes(), textAddress(i), DataAddress);
        }
        testing::internal::GetCapturedStderr();
    }

    ~HostileState() override {
        state.framebufferRenderer.reset();
        state.framebufferDescriptorSets.reset();
    }

    // Frames of hostile lists from `seed` on, each a task and a full sync.
    void runFrames(uint32_t seed, uint32_t frames) {
        const size_t handedOver = handOver.writtenWorkloadIds.size();
        const uint32_t memorySize = uint32_t(rdram.size());
        for (uint32_t f = 0; f < frames; f++) {
            SCOPED_TRACE(testing::Message() << "seed " << seed + f);
            HostileFrame frame(seed + f, rdram.data(), memorySize);
            frame.fill(AssetBase, AssetSize);
            frame.fill(memorySize - TailSize, TailSize);
            const size_t microcode = frame.below(uint32_t(Microcodes.size()));
            const GBI* family = records[microcode] != nullptr ? records[microcode] : records[0];
            // The task's list and a few lists it may reach, some of random words.
            uint32_t at = ListBase;
            for (int list = 0; list < 6; list++) {
                const uint32_t count = 1 + frame.below(list == 0 ? 400 : 64);
                frame.writeList(at, count, *family, frame.chance(25));
                at += 8 * (count + frame.below(32));
            }
            uint32_t task[16] = {};
            task[hle_test::TaskMicrocode] = frame.chance(90) ? textAddress(microcode) : uint32_t(frame.rng());
            task[hle_test::TaskMicrocodeData] = frame.chance(95) ? DataAddress : uint32_t(frame.rng());
            task[hle_test::TaskData] = frame.chance(90) ? 0x80000000u | ListBase : frame.address(ListBase);
            testing::internal::CaptureStderr();
            withinCeilings([&] {
                hle_test::runGraphicsTask(state, walker, task);
                if (frame.chance(25)) {
                    // Raw RDP commands, the last one possibly cut by the end of the list.
                    const uint32_t start = memorySize - TailSize + 8 * frame.below(TailSize / 8);
                    const bool toTheEnd = frame.chance(50);
                    const uint32_t end =
                        toTheEnd ? memorySize : start + 8 * frame.below((memorySize - start) / 8 + 1);
                    walker.processRDPList(start, reinterpret_cast<DisplayList*>(rdram.data() + start),
                                          toTheEnd ? nullptr : reinterpret_cast<DisplayList*>(rdram.data() + end));
                }
                state.fullSync();
            });
            testing::internal::GetCapturedStderr();
            // Full syncs inside the lists hand workloads over too.
            ASSERT_GE(handOver.writtenWorkloadIds.size(), handedOver + f + 1) << "each frame hands a workload over";
        }
    }

    Interpreter walker;
    std::array<GBI*, Microcodes.size()> records{};
    hle_test::TestTextureCache textureCache;
    hle_test::RecordingServices services;
};

class HostileDisplayLists : public HostileState, public testing::WithParamInterface<Path> {
protected:
    HostileDisplayLists() : HostileState(GetParam()) {}
};

class LoopingDisplayLists : public HostileState {
protected:
    LoopingDisplayLists() : HostileState(Path::Workload) {}
};

TEST_P(HostileDisplayLists, EveryWalkEndsAndStaysInsideGuestMemory) {
    runFrames(2000, GetParam() == Path::Workload ? 400 : 100);
}

// Lists that never end on their own, in the F3D numbering: a list that calls itself twice
// (twice as much work at every level of calls) and a branch to itself through a segment.
// Each walk stops at the command budget and the frame is still handed over.
TEST_F(LoopingDisplayLists, AreCutAtTheBudget) {
    using Commands = std::vector<std::pair<uint32_t, uint32_t>>;
    constexpr uint32_t L = ListBase;
    struct Case {
        const char* name;
        Commands commands;
    };
    const Case cases[] = {
        {"two calls of itself", {{0x06000000u, L}, {0x06000000u, L}, {0xB8000000u, 0}}},
        {"an extended branch to itself through a segment",
         {{0xBC000006u | (5 * 4 << 8), L - 0x100}, {0x00525464u, 0x45000108u}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.commands.size(); i++) {
            std::memcpy(rdram.data() + L + i * 8, &c.commands[i].first, 4);
            std::memcpy(rdram.data() + L + i * 8 + 4, &c.commands[i].second, 4);
        }
        uint32_t task[16] = {};
        task[hle_test::TaskMicrocode] = textAddress(0);
        task[hle_test::TaskMicrocodeData] = DataAddress;
        task[hle_test::TaskData] = L;
        const size_t handedOver = handOver.writtenWorkloadIds.size();
        testing::internal::CaptureStderr();
        hle_test::runGraphicsTask(state, walker, task);
        state.fullSync();
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("stopped after"), std::string::npos) << printed;
        EXPECT_EQ(handOver.writtenWorkloadIds.size(), handedOver + 1);
    }
}

// Lists that branch to themselves while they draw, in the F3D numbering: fill rectangles;
// vertices and triangles; texture rectangles with a load each. Each task stops, with one line,
// once it has appended more than a task may, and its frame is handed over with what it has;
// three such tasks in a row stay far below 1 GiB; and once quiet frames have reused the ring's
// slots, no slot keeps the storage those frames grew.
TEST_F(LoopingDisplayLists, ThatDrawStopAtTheTaskBudget) {
    using Commands = std::vector<std::pair<uint32_t, uint32_t>>;
    constexpr uint32_t L = ListBase;
    constexpr uint32_t Branch = 0x06010000u;
    struct Family {
        const char* name;
        Commands commands;
    };
    const Family families[] = {
        // A 320-pixel colour image, the scissor, fill mode, a 16 × 16 fill.
        {"fill rectangles",
         {{0xFF10013Fu, 0x200000}, {0xED000000u, 0x005003C0u}, {0xBA001402u, 3u << 20}, {0xF6040040u, 0},
          {Branch, L}}},
        // 16 vertices, two triangles of them.
        {"vertices and triangles",
         {{0x04F00100u, AssetBase}, {0xBF000000u, 0x00000A14u}, {0xBF000000u, 0x001E2832u}, {Branch, L}}},
        // A 16-bit image, tile 7, a block of 256 texels, a 16 × 16 texture rectangle.
        {"texture rectangles",
         {{0xFD10000Fu, AssetBase},
          {0xF5100800u, 0x07000000u},
          {0xF3000000u, 0x070FF800u},
          {0xE4040040u, 0},
          {0xB4000000u, 0},
          {0xB3000000u, 0x04000400u},
          {Branch, L}}},
    };
    uint32_t task[16] = {};
    task[hle_test::TaskMicrocode] = textAddress(0);
    task[hle_test::TaskMicrocodeData] = DataAddress;
    task[hle_test::TaskData] = L;
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        for (size_t i = 0; i < family.commands.size(); i++) {
            std::memcpy(rdram.data() + L + i * 8, &family.commands[i].first, 4);
            std::memcpy(rdram.data() + L + i * 8 + 4, &family.commands[i].second, 4);
        }
        for (int repeat = 0; repeat < 3; repeat++) {
            const size_t handedOver = handOver.writtenWorkloadIds.size();
            testing::internal::CaptureStderr();
            withinCeilings([&] {
                hle_test::runGraphicsTask(state, walker, task);
                state.fullSync();
            });
            const std::string printed = testing::internal::GetCapturedStderr();
            const std::string line = "its task appended more than";
            const size_t first = printed.find(line);
            EXPECT_NE(first, std::string::npos) << printed;
            EXPECT_EQ(printed.find(line, first + 1), std::string::npos) << printed;
            EXPECT_EQ(printed.find("stopped after"), std::string::npos) << "the command budget is not reached";
            EXPECT_EQ(handOver.writtenWorkloadIds.size(), handedOver + 1);
        }
    }

    const uint32_t endList = 0xB8000000u;
    std::memcpy(rdram.data() + L, &endList, 4);
    for (uint32_t quiet = 0; quiet < WorkloadQueue::Size; quiet++) {
        hle_test::runGraphicsTask(state, walker, task);
        state.fullSync();
    }
    constexpr uint64_t Usual = 8 << 20;
    for (const Workload& workload : workloadQueue.workloads) {
        const DrawData& data = workload.drawData;
        EXPECT_LE(data.positions.capacity() * sizeof(float), Usual);
        EXPECT_LE(data.faceIndices.capacity() * sizeof(uint32_t), Usual);
        EXPECT_LE(data.rawPositions.capacity() * sizeof(float), Usual);
        EXPECT_LE(data.loadOperations.capacity() * sizeof(LoadOperation), Usual);
        for (const FramebufferPair& pair : workload.framebufferPairs) {
            for (const Projection& projection : pair.projections) {
                EXPECT_LE(projection.drawCalls.capacity() * sizeof(DrawCallEntry), Usual);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileDisplayLists, testing::Values(Path::Workload, Path::RenderToRAM),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Workload ? "workload" : "render_to_ram";
                         });

} // namespace
