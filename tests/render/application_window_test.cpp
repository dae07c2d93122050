/*
 * These tests cover the window wrapper and the user's folders without a real display, using SDL's
 * dummy video driver. A pushed event runs through the window's filter, which asks the listener
 * first; what the listener leaves goes to the host's earlier filter and then into SDL's queue. The
 * listener and the fixture each record the keys they see, so a test can tell how far a key got.
 * The host's filter must be installed before the window's for this chain to form.
 */
#include "ro64/render/application_window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ro64/render/user_paths.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using RO64::ApplicationWindow;

// A reported 59, 119 or 239 is raised by one, as a rate such as 59.94 Hz loses its fraction as an
// integer. 143 stays as it is. Zero or a negative report means unknown and keeps the previous
// rate, here 75.
TEST(ApplicationWindow, RefreshRateRule) {
    struct Case {
        uint32_t previous;
        int reported;
        uint32_t expected;
    };
    const std::vector<Case> cases = {{0, 59, 60}, {0, 119, 120}, {0, 143, 143}, {0, 60, 60}, {0, 239, 240},
                                     {75, 0, 75}, {75, -1, 75}};
    for (const Case& c : cases) {
        EXPECT_EQ(ApplicationWindow::nextRefreshRate(c.previous, c.reported), c.expected) << c.reported;
    }
}

// Records each key press it is offered but consumes only F1, so a test has one key that stops here
// and others that pass.
class Listener : public ApplicationWindow::Listener {
public:
    bool wantsEventFilters() override { return wantsFilters; }
    bool filterSdlEvent(SDL_Event* event) override {
        if (event->type == SDL_KEYDOWN) {
            seen.push_back(event->key.keysym.scancode);
        }
        return event->type == SDL_KEYDOWN && event->key.keysym.scancode == SDL_SCANCODE_F1;
    }

    bool wantsFilters = true;
    std::vector<SDL_Scancode> seen;
};

// SDL's video on the dummy driver, with an event filter of the host's own installed first.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.set("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The fixture itself is the filter's user data, which lets the static callback reach
        // `hostSeen` and gives the tests a pointer to compare.
        SDL_SetEventFilter(&hostFilter, this);
    }
    void TearDown() override {
        // SDL holds a pointer to this fixture, so the filter goes before the fixture does.
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_Quit();
        environment.restore();
    }

    static int SDLCALL hostFilter(void* userData, SDL_Event* event) {
        if (event->type == SDL_KEYDOWN) {
            static_cast<WindowTest*>(userData)->hostSeen.push_back(event->key.keysym.scancode);
        }
        // SDL queues an event when the filter returns 1 and drops it on 0; this filter only
        // watches.
        return 1;
    }

    static void pushKey(SDL_Scancode scancode) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        // SDL calls the event filter inside SDL_PushEvent, so the records are filled when this
        // returns. A filtered event is not an error here.
        SDL_PushEvent(&event);
    }

    // Drains SDL's queue and returns the key events that reached it.
    static std::vector<SDL_Scancode> queuedKeys() {
        std::vector<SDL_Scancode> keys;
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN) {
                keys.push_back(event.key.keysym.scancode);
            }
        }
        return keys;
    }

    rhi_test::ScopedEnvironment environment;
    std::vector<SDL_Scancode> hostSeen;
};

// Checks both directions: the order of the filters while the window lives, and the restoring of
// the host's filter and its user data afterwards.
TEST_F(WindowTest, FilterIsChainedBeforeTheHostsAndRemovedWithTheWindow) {
    Listener listener;
    {
        ApplicationWindow window;
        ASSERT_TRUE(window.createWindow("RO64", &listener));
        window.installSdlEventFilter();
        // Chaining again would make the window's filter its own predecessor.
        window.installSdlEventFilter();  // acts once
        ASSERT_TRUE(window.isFilterInstalled());
        // Creating the window queues events of its own. Draining them and clearing the host's
        // record leaves just the two keys below to be counted.
        queuedKeys();
        hostSeen.clear();
        pushKey(SDL_SCANCODE_F1);
        pushKey(SDL_SCANCODE_A);
        // The listener consumed F1; A went on to the host's filter and into the queue.
        EXPECT_EQ(queuedKeys(), std::vector<SDL_Scancode>{SDL_SCANCODE_A});
        EXPECT_EQ(listener.seen, (std::vector<SDL_Scancode>{SDL_SCANCODE_F1, SDL_SCANCODE_A}));
        EXPECT_EQ(hostSeen, std::vector<SDL_Scancode>{SDL_SCANCODE_A});
    }
    // Once the window is gone, the host's filter is SDL's filter again.
    SDL_EventFilter filter = nullptr;
    void* userData = nullptr;
    ASSERT_EQ(SDL_GetEventFilter(&filter, &userData), SDL_TRUE);
    EXPECT_EQ(filter, &hostFilter);
    EXPECT_EQ(userData, this);
    listener.seen.clear();
    pushKey(SDL_SCANCODE_F1);
    // F1, which the listener used to consume, now reaches the queue.
    EXPECT_EQ(queuedKeys(), std::vector<SDL_Scancode>{SDL_SCANCODE_F1});
    EXPECT_TRUE(listener.seen.empty());
}

// Goes through the ways a window is obtained: created, found through SDL when the host passes
// none, and adopted from the host.
TEST_F(WindowTest, NoFilterWithoutDeveloperModeOrWindow) {
    Listener listener;
    listener.wantsFilters = false;
    // Destroyed last of the three, because locals go in reverse order; the other two only borrow
    // the SDL window it created.
    ApplicationWindow window;
    ASSERT_TRUE(window.createWindow("RO64", &listener));
    window.installSdlEventFilter();
    EXPECT_FALSE(window.isFilterInstalled());

    // A host window that is not there, and none of SDL's either.
    listener.wantsFilters = true;
    ApplicationWindow noWindow;
    SDL_Window* own = window.getSdlWindow();
    // Hiding does not destroy the window. It is the first one made since SDL_Init, so it can still
    // be found under id 1.
    SDL_HideWindow(own);
    noWindow.setup(nullptr, &listener);
    // SDL's first window is taken when the listener wants events.
    EXPECT_EQ(noWindow.getSdlWindow(), SDL_GetWindowFromID(1));
    ApplicationWindow adopted;
    adopted.setup(own, &listener);
    EXPECT_EQ(adopted.getSdlWindow(), own);
    // The dummy driver is not X11: nothing to present to.
    EXPECT_EQ(adopted.getRenderWindow().display, nullptr);
}

// detectWindowMoved() compares with the position seen at its last call, so it reports each move
// once. The first call on a new window has nothing to compare with and returns true; without a
// window it returns false.
TEST_F(WindowTest, WindowMovesAreNoticed) {
    ApplicationWindow none;
    EXPECT_FALSE(none.detectWindowMoved());
    Listener listener;
    ApplicationWindow window;
    ASSERT_TRUE(window.createWindow("RO64", &listener));
    int width = 0, height = 0;
    SDL_GetWindowSize(window.getSdlWindow(), &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
    SDL_SetWindowPosition(window.getSdlWindow(), 17, 23);
    EXPECT_TRUE(window.detectWindowMoved());
    EXPECT_FALSE(window.detectWindowMoved());
    window.detectRefreshRate();  // the dummy display has no rate: nothing changes
    EXPECT_EQ(window.getRefreshRate(), 0u);
}

// XDG_DATA_HOME comes first if it is absolute, then .local/share under HOME. With neither, the
// result is an empty path.
TEST(UserPaths, FolderFromTheEnvironment) {
    rhi_test::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", "/data/user");
    environment.set("HOME", "/home/player");
    EXPECT_EQ(RO64::getAppDataPath("ro64"), "/data/user/ro64");
    // A relative XDG_DATA_HOME is not used.
    environment.set("XDG_DATA_HOME", "relative");
    EXPECT_EQ(RO64::getAppDataPath("ro64"), "/home/player/.local/share/ro64");
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_TRUE(RO64::getAppDataPath("ro64").empty());

    RO64::UserPaths paths;
    paths.setup("/base");
    EXPECT_EQ(paths.gamesFolder, "/base/games");
    EXPECT_EQ(paths.configurationPath, "/base/ro64.json");
    EXPECT_EQ(paths.imguiIniPath, "/base/ro64-imgui.ini");
    EXPECT_EQ(paths.logPath, "/base/ro64.log");
    RO64::UserPaths empty;
    // An empty base must leave the paths empty; joining the names to it would give relative paths
    // such as "ro64.json", in whatever the working directory happens to be.
    empty.setup("");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.configurationPath.empty());
}

} // namespace
