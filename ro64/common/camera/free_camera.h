// A camera that replaces the game's view while debugging: loaded from one perspective
// projection of a frame, then panned, dollied and turned with the mouse.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "ro64/common/math/matrix_builders.h"
#include "ro64/common/math/vector_math.h"

namespace RO64 {

// The inverse of m, or nothing when m is singular (its determinant is too small to divide
// by, or not finite) or the inverse overflows.
std::optional<float4x4> regularInverse(const float4x4& m);

struct FreeCamera {
    bool enabled = false;
    // The perspective draw group that shows the camera; the first one, as nothing sets
    // another.
    int32_t group = 0;
    float4x4 viewMatrix = identityMatrix4();     // world to view
    float4x4 invViewMatrix = identityMatrix4();  // view to world; always the inverse of viewMatrix
    float4x4 projMatrix{};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;

    // Enables the camera with a frame's view and projection; the planes and the field of
    // view come from the projection's estimates. A singular view leaves the camera's view as
    // it was.
    void reset(const float4x4& view, const float4x4& projection);
    // Moves the scene by t in view space.
    void translate(float3 t);
    // Turns the camera by yaw about the world's vertical axis and by pitch about its own
    // horizontal axis; its position stays.
    void rotate(float yaw, float pitch);
};

// What the mouse and the keyboard did in one GUI frame, with the cursor and the display
// size in pixels.
struct FreeCameraInput {
    std::array<int32_t, 2> cursor{};
    std::array<int32_t, 2> displaySize{};
    bool middleButton = false;
    bool leftCtrl = false;
    bool leftAlt = false;
    bool guiWantsMouse = false;  // the cursor is over a GUI window
};

// Moves an enabled camera while the middle button is down and the GUI leaves the mouse
// alone: a drag pans, with Left Ctrl dollies, with Left Alt turns; a drag across the whole
// display moves by a fifth of the depth range or turns by 5 radians. Always stores the
// cursor into previousCursor.
void updateFreeCamera(std::array<int32_t, 2>& previousCursor, FreeCamera& camera, const FreeCameraInput& input);

} // namespace RO64
