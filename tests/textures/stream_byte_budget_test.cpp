// The byte budget of the stream threads: claims of several threads never add up past it, and
// a claim larger than the whole budget is served alone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ro64/textures/stream_byte_budget.h"

namespace {

TEST(StreamByteBudget, ClaimsNeverAddUpPastTheLimit) {
    constexpr uint64_t Limit = 100;
    RO64::StreamByteBudget budget(Limit);
    // Counted after a claim is granted and before it is given back: never more than is held.
    std::atomic<uint64_t> counted{0};
    auto claimant = [&](uint64_t bytes) {
        for (int round = 0; round < 2000; ++round) {
            const RO64::StreamByteClaim claim(budget, bytes);
            const uint64_t held = counted += bytes;
            if (bytes > Limit) {
                EXPECT_EQ(held, bytes) << "a claim past the limit shares with nothing";
            } else {
                EXPECT_LE(held, Limit);
            }
            std::this_thread::yield();
            counted -= bytes;
        }
    };
    std::vector<std::thread> threads;
    for (uint64_t bytes : {30, 30, 30, 40, 70, 150}) threads.emplace_back(claimant, bytes);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counted, 0u);
}

} // namespace
