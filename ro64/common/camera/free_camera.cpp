/*
 * Holds a debug camera as a view matrix together with its inverse and moves it by mouse drags.
 * Each motion is computed on the side, inverted through regularInverse() and stored only if that
 * succeeds, so the two matrices change together or not at all.
 */
#include "ro64/common/camera/free_camera.h"

#include <cmath>

#include "ro64/common/math/projection_matrix.h"

namespace RO64 {

namespace {

// Below this a determinant is rounding noise; dividing by it would hand infinities to the
// frame.
constexpr float SingularDeterminant = 1e-20f;

} // namespace

std::optional<float4x4> regularInverse(const float4x4& m) {
    const float det = determinant(m);
    if (!std::isfinite(det) || std::fabs(det) < SingularDeterminant) {
        return std::nullopt;
    }
    const float4x4 result = inverse(m);
    // A determinant that passes the test above can still be small enough for the elements to
    // overflow.
    if (!allFinite(result)) {
        return std::nullopt;
    }
    return result;
}

void FreeCamera::reset(const float4x4& view, const float4x4& projection) {
    enabled = true;
    if (const std::optional<float4x4> inv = regularInverse(view)) {
        viewMatrix = view;
        invViewMatrix = *inv;
    }
    // The projection is taken over even when the view was refused.
    projMatrix = projection;
    nearPlane = projectionNearPlane(projection);
    farPlane = projectionFarPlane(projection);
    fovRadians = projectionFieldOfView(projection);
}

void FreeCamera::translate(float3 t) {
    const float4x4 view = mul(viewMatrix, matrixTranslation(t));
    if (const std::optional<float4x4> inv = regularInverse(view)) {
        viewMatrix = view;
        invViewMatrix = *inv;
    }
}

void FreeCamera::rotate(float yaw, float pitch) {
    // The inverse view is turned, not the view. Yaw multiplies on the world side and pitch on the
    // camera's side.
    const float3x3 axes = mul(matrixRotationX(pitch), mul(toFloat3x3(invViewMatrix), matrixRotationY(yaw)));
    float4x4 inv = invViewMatrix;
    for (int r = 0; r < 3; ++r) {
        // Row 3, which holds the position, is outside the loop and keeps its value.
        inv[r] = float4(axes[r], invViewMatrix[r].w);
    }
    if (const std::optional<float4x4> view = regularInverse(inv)) {
        viewMatrix = *view;
        invViewMatrix = inv;
    }
}

void updateFreeCamera(std::array<int32_t, 2>& previousCursor, FreeCamera& camera, const FreeCameraInput& input) {
    if (input.middleButton && camera.enabled && !input.guiWantsMouse) {
        const float speed = (camera.farPlane - camera.nearPlane) / 5.0f;
        // A display with no width or height gives an infinite or NaN step, which the
        // camera refuses like any other motion it cannot invert.
        const float dx = (float(input.cursor[0]) - float(previousCursor[0])) / float(input.displaySize[0]);
        const float dy = (float(input.cursor[1]) - float(previousCursor[1])) / float(input.displaySize[1]);
        if (input.leftCtrl) {
            camera.translate({0.0f, 0.0f, speed * (dx + dy)});
        } else if (input.leftAlt) {
            camera.rotate(5.0f * dx, 5.0f * dy);
        } else {
            // With planes at 1 and 1000 the speed is 199.8, so dragging 192 of 1920 pixels pans by
            // 19.98.
            camera.translate({speed * dx, -speed * dy, 0.0f});
        }
    }
    // Stored without a drag too, so that the next drag starts from the current cursor and does not
    // jump.
    previousCursor = input.cursor;
}

} // namespace RO64
