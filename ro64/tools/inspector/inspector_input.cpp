/*
 * Carries window events from the thread that receives them to the thread that builds GUI frames.
 * handleEvent filters and queues events under a mutex; once per frame, apply takes the whole queue
 * and replays it into ImGui's IO. What the GUI wants travels back through publish, as flags that
 * handleEvent reads to decide whether an event is claimed. Clipboard text crosses in both
 * directions as copies, so SDL's clipboard is touched only inside handleEvent.
 */
#include "ro64/tools/inspector/inspector_input.h"

#include <SDL2/SDL_clipboard.h>

#include <cfloat>
#include <utility>

#include "imgui.h"

namespace RO64 {

bool InspectorInput::handleEvent(const SDL_Event& event) {
    bool queued = true;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_TEXTINPUT:
        break;
    case SDL_WINDOWEVENT:
        // The new size is stored at once and the resize event itself is not queued; of the window
        // events, only focus changes and the mouse leaving go on to apply.
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_RESIZED) {
            setWindowSize(event.window.data1, event.window.data2);
        }
        queued = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                 event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_LEAVE;
        break;
    default:
        queued = false;
        break;
    }

    std::string pendingOut;
    bool setClipboard = false;
    {
        std::lock_guard lock(mutex);
        // Merges a motion only with a motion directly before it, so moves do not fill the queue
        // while those around a click keep their order.
        if (queued && event.type == SDL_MOUSEMOTION && !queue.empty() && queue.back().type == SDL_MOUSEMOTION) {
            queue.back() = event;
        } else if (queued) {
            // When no frames are draining the queue, it is emptied rather than grown. The lost
            // events may include releases, so the flag tells apply to forget what was held.
            if (queue.size() >= MaxQueued) {
                queue.clear();
                overflowed = true;
            }
            queue.push_back(event);
        }
        // Moves out text the GUI copied since the last event; the SDL call waits until the mutex
        // is released, so a slow clipboard does not hold up a frame.
        if (clipboardOutPending) {
            pendingOut = std::move(clipboardOut);
            clipboardOut.clear();
            clipboardOutPending = false;
            setClipboard = true;
        }
    }
    if (setClipboard) {
        SDL_SetClipboardText(pendingOut.c_str());
    }
    // A paste comes with Ctrl held: read SDL's clipboard then, here on the main thread.
    if (event.type == SDL_KEYDOWN && (event.key.keysym.mod & KMOD_CTRL) != 0 && SDL_HasClipboardText()) {
        if (char* text = SDL_GetClipboardText()) {
            std::lock_guard lock(mutex);
            // SDL hands over ownership of the text, so it is copied and then freed with SDL_free.
            clipboardIn = text;
            SDL_free(text);
        }
    }

    // The answer uses the flags of the last finished frame. A button release is never claimed,
    // even over the GUI, so a button pressed outside it is not left held for whoever else reads
    // the events.
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return wantKeyboard.load();
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
        return wantMouse.load();
    default:
        return false;
    }
}

void InspectorInput::setWindowSize(int w, int h) {
    // A negative size becomes 0, which Inspector::newFrame treats as unknown and replaces with the
    // swap chain's size.
    width.store(w > 0 ? w : 0);
    height.store(h > 0 ? h : 0);
}

void InspectorInput::publish(bool keyboard, bool mouse) {
    wantKeyboard.store(keyboard);
    wantMouse.store(mouse);
}

// Call once per frame with the context's IO, before ImGui::NewFrame. The held-key and button
// arrays are used only here, so they need no lock.
void InspectorInput::apply(ImGuiIO& io) {
    applying.clear();
    bool lostEvents = false;
    {
        std::lock_guard lock(mutex);
        // Swapping keeps the lock short and lets the two containers trade places, leaving the
        // emptied one to collect new events.
        applying.swap(queue);
        // A private copy lets clipboardText return a pointer without the lock, while a new paste
        // may be replacing clipboardIn.
        clipboardRead = clipboardIn;
        lostEvents = std::exchange(overflowed, false);
    }
    // Clears everything before the surviving events are replayed, so a key whose release was
    // dropped does not stay down.
    if (lostEvents) {
        keysDown.fill(false);
        keysReleaseNext.fill(false);
        buttonsDown.fill(false);
        buttonsReleaseNext.fill(false);
    }
    // Carries out the releases put off in the previous frame, before this frame's events, so that
    // a new press in this batch still wins.
    for (int key = 0; key < KeyCount; key++) {
        if (keysReleaseNext[key]) {
            keysDown[key] = false;
            keysReleaseNext[key] = false;
        }
    }
    for (int button = 0; button < ButtonCount; button++) {
        if (buttonsReleaseNext[button]) {
            buttonsDown[button] = false;
            buttonsReleaseNext[button] = false;
        }
    }
    // ImGui sees only the state at the start of a frame, so a press and release in one batch would
    // vanish. Such a release is put off: for down and up queued before frame 5, frame 5 sees the
    // key down and frame 6 sees it up.
    std::array<bool, KeyCount> pressedNow{};
    std::array<bool, ButtonCount> buttonPressedNow{};
    for (const SDL_Event& event : applying) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int key = event.key.keysym.scancode;
            const uint16_t mod = event.key.keysym.mod;
            // Modifiers are taken from each key event before the range check, so a key outside the
            // table still updates them.
            io.KeyShift = (mod & KMOD_SHIFT) != 0;
            io.KeyCtrl = (mod & KMOD_CTRL) != 0;
            io.KeyAlt = (mod & KMOD_ALT) != 0;
            io.KeySuper = (mod & KMOD_GUI) != 0;
            if (key < 0 || key >= KeyCount) {
                break;
            }
            if (event.type == SDL_KEYDOWN) {
                keysDown[key] = true;
                // A press after a put-off release in the same batch cancels it, so down, up, down
                // leaves the key held.
                keysReleaseNext[key] = false;
                pressedNow[key] = true;
            } else if (pressedNow[key]) {
                keysReleaseNext[key] = true;
            } else {
                keysDown[key] = false;
            }
            break;
        }
        case SDL_MOUSEMOTION:
            io.MousePos = ImVec2(float(event.motion.x), float(event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int button = -1;
            // ImGui numbers the buttons left, right, middle, while SDL puts middle second, so the
            // SDL number cannot be used as an index.
            switch (event.button.button) {
            case SDL_BUTTON_LEFT: button = 0; break;
            case SDL_BUTTON_RIGHT: button = 1; break;
            case SDL_BUTTON_MIDDLE: button = 2; break;
            case SDL_BUTTON_X1: button = 3; break;
            case SDL_BUTTON_X2: button = 4; break;
            default: break;
            }
            if (button < 0) {
                break;
            }
            // Sets the position from the click itself, so it lands where it happened even if no
            // motion came before it.
            io.MousePos = ImVec2(float(event.button.x), float(event.button.y));
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                buttonsDown[button] = true;
                buttonsReleaseNext[button] = false;
                buttonPressedNow[button] = true;
            } else if (buttonPressedNow[button]) {
                buttonsReleaseNext[button] = true;
            } else {
                buttonsDown[button] = false;
            }
            break;
        }
        case SDL_MOUSEWHEEL:
            // Counts one step per event by sign alone: a wheel value of 3 scrolls by 1. Events in
            // one batch still add up.
            if (event.wheel.x != 0) {
                io.MouseWheelH += event.wheel.x > 0 ? 1.0f : -1.0f;
            }
            if (event.wheel.y != 0) {
                io.MouseWheel += event.wheel.y > 0 ? 1.0f : -1.0f;
            }
            break;
        case SDL_TEXTINPUT:
            io.AddInputCharactersUTF8(event.text.text);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                io.AddFocusEvent(true);
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                io.AddFocusEvent(false);
            } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
                // ImGui's marker for no mouse; IsMousePosValid then returns false and nothing
                // stays hovered.
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            }
            break;
        default:
            break;
        }
    }
    for (int key = 0; key < KeyCount; key++) {
        io.KeysDown[key] = keysDown[key];
    }
    for (int button = 0; button < ButtonCount; button++) {
        io.MouseDown[button] = buttonsDown[button];
    }
}

// Maps ImGui's named keys to SDL scancodes, the index apply uses for KeysDown; the two must keep
// the same numbering. The letters listed serve ImGui's text shortcuts such as copy, paste and
// undo.
void InspectorInput::bindTo(ImGuiIO& io) {
    io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
    io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
    io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
    io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
    io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
    io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
    io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
    io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
    io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
    io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
    io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
    io.GetClipboardTextFn = &InspectorInput::clipboardText;
    io.SetClipboardTextFn = &InspectorInput::setClipboardText;
    // ImGui passes this pointer back to the two static callbacks, so the object must stay at this
    // address while the context is in use.
    io.ClipboardUserData = this;
}

// The pointer is valid until the next apply or setClipboardText changes the string.
const char* InspectorInput::clipboardText(void* userData) {
    return static_cast<InspectorInput*>(userData)->clipboardRead.c_str();
}

// Runs inside a GUI frame, so it only leaves the text for the next handleEvent to give to SDL.
// Until some event arrives, other programs do not see the copy.
void InspectorInput::setClipboardText(void* userData, const char* text) {
    auto* self = static_cast<InspectorInput*>(userData);
    std::lock_guard lock(self->mutex);
    self->clipboardOut = text != nullptr ? text : "";
    self->clipboardOutPending = true;
    // Lets a paste later in the same frame return the text just copied.
    self->clipboardRead = self->clipboardOut;
}

} // namespace RO64
