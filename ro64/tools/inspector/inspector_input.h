// The window input of the developer GUI. SDL delivers events on the main thread while the
// GUI frames are built on the display-list thread, and the GUI library is not to be driven
// from two threads: the main thread only queues each event and answers from the capture
// flags that the last finished frame published; the frame applies the queue to the GUI's
// input record when it begins. No SDL call is made on the display-list thread.
#pragma once

#include <SDL2/SDL_events.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

struct ImGuiIO;

namespace RO64 {

class InspectorInput {
public:
    static constexpr int KeyCount = 512;
    static constexpr int ButtonCount = 5;
    // Events kept between two frames. While no frames are built the queue would grow without
    // end: motion replaces the motion queued last, and past this many events the queue is
    // emptied and the next frame starts with every key and button up.
    static constexpr size_t MaxQueued = 1024;

    // Main thread. Queues what the GUI reads and answers whether the GUI takes the event: a
    // key event when the GUI wants the keyboard, a button press or a wheel turn when it wants
    // the mouse; motion, button releases, text and window events always go on to the game.
    bool handleEvent(const SDL_Event& event);

    // Display-list thread, with the GUI's context current: the queued events into `io`.
    void apply(ImGuiIO& io);
    // At the end of a frame: what the next answers are made from.
    void publish(bool wantKeyboard, bool wantMouse);

    // The window's size in its own coordinates as the events last reported it; 0 until then.
    int windowWidth() const { return width.load(); }
    int windowHeight() const { return height.load(); }
    void setWindowSize(int w, int h);

    // The key map from the GUI's named keys to SDL scancodes, and the clipboard through this
    // object: SDL's clipboard is only touched on the main thread, in `handleEvent`.
    void bindTo(ImGuiIO& io);

private:
    static const char* clipboardText(void* userData);
    static void setClipboardText(void* userData, const char* text);

    std::mutex mutex;
    std::vector<SDL_Event> queue;
    std::string clipboardIn;       // what the main thread last read from SDL
    std::string clipboardOut;      // what the GUI copied, for the main thread to hand to SDL
    bool clipboardOutPending = false;
    bool overflowed = false;
    std::atomic<bool> wantKeyboard{false};
    std::atomic<bool> wantMouse{false};
    std::atomic<int> width{0};
    std::atomic<int> height{0};

    // Display-list thread only. A key or button pressed and released between two frames
    // stays down for one frame, so that the frame sees the press.
    std::vector<SDL_Event> applying;
    std::array<bool, KeyCount> keysDown{};
    std::array<bool, KeyCount> keysReleaseNext{};
    std::array<bool, ButtonCount> buttonsDown{};
    std::array<bool, ButtonCount> buttonsReleaseNext{};
    std::string clipboardRead;
};

} // namespace RO64
