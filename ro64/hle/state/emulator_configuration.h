// The renderer's options for how faithfully it emulates the N64: dither noise and the
// framebuffer paths. Not saved; the Game editor edits them in place.
#pragma once

namespace RO64 {

struct EmulatorConfiguration {
    struct Dither {
        bool postBlendNoise = true;          // "Post Blend Noise"
        bool postBlendNoiseNegative = false;  // "Post Blend Noise Negative"
    };
    struct Framebuffer {
        bool renderToRAM = true;  // "Render to RAM"
        bool copyWithGPU = true;  // "Copy with GPU"
    };

    Dither dither;
    Framebuffer framebuffer;

    bool operator==(const EmulatorConfiguration&) const = default;
};

} // namespace RO64
