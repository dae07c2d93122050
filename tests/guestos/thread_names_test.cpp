/*
 * Checks how host threads get their names and priorities. A name is stored in full by the library
 * while the system holds a shortened copy, and a game thread's name comes from its id unless a
 * registered callback supplies it. Priority levels outside 0 to 4 throw.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "guestos/src/callbacks.h"
#include "guestos/src/thread_names.h"
#include "tests/support/test_rdram.h"

namespace {

std::string system_name() {
    // Much larger than the system's limit, so a shortened name comes from setting it, not from
    // reading it.
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

TEST(ThreadNames, SystemNameIsCutAt15CharactersAndTheFullNameKept) {
    // Runs on its own thread so the test runner's thread is not renamed.
    std::thread([] {
        guestos::set_native_thread_name("Game Thread 12345");
        EXPECT_EQ(system_name(), "Game Thread 123");
        EXPECT_EQ(guestos::native_thread_name(), "Game Thread 12345");
        guestos::set_native_thread_name("VI Thread");
        EXPECT_EQ(system_name(), "VI Thread");
    }).join();
}

TEST(ThreadNames, GameThreadNameFromIdOrFromTheRegisteredCallback) {
    test_support::TestRdram rdram;
    rdram.write32(0x80050000u + 0x14, 7);
    EXPECT_EQ(guestos::game_thread_name(rdram.base(), 0x80050000u), "Game Thread 7");

    guestos::ThreadsCallbacks threads;
    threads.get_game_thread_name = [](std::string& out, const uint8_t* record) {
        uint32_t id;
        std::memcpy(&id, record + 0x14, 4);
        out = "Worker " + std::to_string(id);
    };
    // Registration outlasts this call, so the default name has to be checked before it.
    guestos::set_callbacks({}, {}, {}, {}, {}, {}, {}, threads);
    EXPECT_EQ(guestos::game_thread_name(rdram.base(), 0x80050000u), "Worker 7");
}

TEST(ThreadNames, NativePriorityLevels) {
    for (int level = 0; level <= 4; ++level) {
        EXPECT_NO_THROW(guestos::set_native_thread_priority(level)) << level;
    }
    for (int level : {-1, 5, 100}) {
        try {
            guestos::set_native_thread_priority(level);
            ADD_FAILURE() << level << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid thread priority!");
        }
    }
}

} // namespace
