// The renderer's options that go beyond the N64: presentation timing, rectangle and texture
// fixes. Not saved; the Game editor edits them in place.
#pragma once

#include <cstdint>

namespace RO64 {

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    struct Framebuffer {
        bool reinterpretationFixULS = true;  // "Reinterpretation Fix ULS"
    };
    struct Presentation {
        PresentationMode mode = PresentationMode::SkipBuffering;
        bool removeBlackBorders = true;  // "Remove Black Borders"
    };
    struct Rect {
        bool fixRectLR = true;  // "Fix LR with Scissor"
    };
    struct F3DEX {
        bool forceBranch = false;  // "Force Branch"
    };
    struct S2DEX {
        bool fixBilerpMismatch = true;    // "Fix Bilerp Mismatch"
        bool framebufferFastPath = true;  // "Framebuffer Fast Path"
    };
    struct Textures {
        bool scaleLOD = false;  // "Scale LOD"
    };

    Framebuffer framebuffer;
    Presentation presentation;
    Rect rect;
    F3DEX f3dex;
    S2DEX s2dex;
    Textures textures;

    bool operator==(const EnhancementConfiguration&) const = default;
};

} // namespace RO64
