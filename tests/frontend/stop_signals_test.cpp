// SIGTERM and SIGINT end a run even when nothing answers the quit request they make (a
// message box, a first-start build or a long frame holding the main thread).
#include "frontend/src/startup/stop_signals.h"

#include "frontend/src/startup/frontend_flags.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

TEST(StopSignals, ASignalNobodyAnswersEndsTheProcessAfterTheGraceTime) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                watch_stop_signals(
                    [] {
                        std::fprintf(stderr, "ended with the quit request %s\n",
                                     quit_requested.load() ? "raised" : "not raised");
                        std::fflush(stderr);
                        _exit(7);
                    },
                    std::chrono::milliseconds(20));
                std::raise(signal);
                for (;;) pause();  // a main thread that never looks at the request
            },
            testing::ExitedWithCode(7),
            std::string("QUIT on signal ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                "\nended with the quit request raised");
    }
}

} // namespace
