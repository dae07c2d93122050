// The input and audio road through the whole program: start-up with this front end's
// wiring, a game module that reads its controllers, reaches the matchup screen and plays
// a sound; scripted presses and a cheat from the command line; a RAM dump once the game
// has polled 40 times in mode 3 shows what the game read.
#include "frontend/src/rom/sha256.h"
#include "frontend/src/startup/dump_requests.h"
#include "frontend/src/startup/input_audio_wiring.h"
#include "frontend/src/startup/program_startup.h"

#include "tests/frontend/synthetic_rom.h"
#include "tests/frontend/temp_folder.h"
#include "tests/integration/pad_reader_game/pad_reader_game.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pad_reader_game;

namespace {

struct ProgramRun {
    TempFolder data;
    fs::path rom = data / "game.z64";
    fs::path dump = data / "ram.bin";
    // A second dump due at the same time: it is written only after the first one's log
    // line, so the watcher that ends the run waits for it.
    fs::path sentinel = data / "ram-after.bin";
    fs::path wav = data / "sound.wav";
    std::string digest;

    ProgramRun() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
        const std::vector<uint8_t> image = synthetic_rom(9);
        write_file(rom, std::string(image.begin(), image.end()));
        digest = sha256_hex(image);
        fs::copy_file(KESTRUNE_PAD_READER_GAME, data / "kestrune_game.so");
    }

    [[noreturn]] void run_child(std::vector<std::string> words) {
        setenv("YARROWGATE_DATA", data.path.c_str(), 1);
        std::thread([path = sentinel] {
            std::error_code ec;
            while (fs::file_size(path, ec) != ram_dump_size) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(getpid(), SIGTERM);
        }).detach();
        StartupConfig config;
        config.rom_search.expected_sha256 = digest;
        config.rom_search.show_message = nullptr;
        config.expected_module_rom_sha256 = std::string(64, '0');
        StartupServices services;
        wire_input_and_audio(services);
        const int code = run_program(words, config, services);
        std::fprintf(stderr, "start-up ended with %d\n", code);
        std::fflush(stderr);
        _exit(100 + code);
    }
};

uint32_t u32_at(const std::string& bytes, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + (address & 0x1FFFFFFFu), 4);
    return v;
}

TEST(InputAudioRoad, ScriptedPressesCheatAndSoundReachTheGame) {
    ProgramRun run;
    EXPECT_EXIT(run.run_child({"kestrune", "--background", run.rom.string(), "--press-poll", "m3+10:START",
                               "--press-poll", "m3+10:SR", "--cheat", "baby_mode", "--wav", run.wav.string(),
                               "--input-trace", "--dump-ram", "m3+60:" + run.dump.string(), "--dump-ram", "m3+60:" + run.sentinel.string()}),
                testing::ExitedWithCode(0),
                "CHEATS enabled: baby_mode\n(.*\n)*.*INPUT poll=11 .* host=1000 stick=100,0 (.*\n)*"
                "CHEATS applied at matchup: players=1 (.*\n)*AUDIO frequency=32006 (.*\n)*RAMDUMP");
    const std::string dump = read_file(run.dump);
    ASSERT_EQ(dump.size(), ram_dump_size);

    // Port 1 only (no controllers, the keyboard on port 1): its pad record per read.
    // The game entered mode 3 at its first poll: the presses hold polls 11 to 22.
    for (uint32_t i = 0; i < kReads; ++i) {
        const uint32_t poll = i + 1;
        const bool pressed = poll >= 11 && poll < 23;
        const uint32_t first = u32_at(dump, kReadLog + 8 * i);
        // Guest halfword order in a host-order word: buttons in the high half, then the
        // stick bytes x and y.
        EXPECT_EQ(first >> 16, pressed ? 0x1000u : 0u) << "poll " << poll;
        EXPECT_EQ((first >> 8) & 0xFF, pressed ? 82u : 0u) << "poll " << poll;
        EXPECT_EQ(first & 0xFF, 0u) << "poll " << poll;
    }
    // The cheats hook ran the game's code handler for player 1 with baby mode's code.
    EXPECT_EQ(u32_at(dump, kHandlerLog), 1u);
    EXPECT_EQ(u32_at(dump, kHandlerLog + 4), 0u);
    EXPECT_EQ(u32_at(dump, kHandlerLog + 8), 0x0025u);
    EXPECT_EQ(u32_at(dump, kFrequency), 32006u);
    EXPECT_EQ(u32_at(dump, kDone), 1u);

    // The sound went to the capture, left then right.
    const std::string wav = read_file(run.wav);
    ASSERT_EQ(wav.size(), 44u + 64u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    int16_t first_frame[2];
    std::memcpy(first_frame, wav.data() + 44, 4);
    EXPECT_EQ(first_frame[0], 100);
    EXPECT_EQ(first_frame[1], -100);
}

} // namespace
