// With KESTRUNE_SPIN_IDLE set (empty here) the idle sites are ordinary safe points.
#include <gtest/gtest.h>

#include "guestos/src/message_queues.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/synthetic_game/synthetic_game.h"

namespace {

using namespace synthetic_game;

TEST(SafePointSpinIdle, IdleSitesCountLikeAnyOtherSafePoint) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    runner.boot(kSafePointDelivery);
    ASSERT_TRUE(runner.wait_for_word(kReadyWord));
    EXPECT_EQ(guestos::send_mesg(runner.rdram().base(), queue_record(0), 5, 0), 0);
    runner.set_word(kGoWord, 1);
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    // The three idle-site calls before the post counted: delivery comes 3 calls earlier.
    EXPECT_EQ(runner.trace(), (std::vector<std::string>{"num 1021"}));
}

} // namespace
