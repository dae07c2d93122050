/*
 * Tests a debugging camera that is moved by mouse drags and can be reset from a workload's
 * projection. Each update compares the cursor with the previous position, picks pan, dolly or turn
 * from the modifier keys, and changes the view matrix together with its stored inverse. The two
 * must stay inverses of each other, so the tests multiply them after single drags and after a long
 * sequence. Views that cannot be inverted must leave the camera's view as it was.
 */
#include "ro64/common/camera/free_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ro64/hle/state/debugger_inspector.h"
#include "ro64/hle/workload/workload.h"

namespace {

using namespace RO64;

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

// A row-vector perspective as a GL-style projection makes it.
float4x4 perspective(float fovY, float nearPlane, float farPlane) {
    const float f = 1.0f / std::tan(fovY / 2.0f);
    // With near 2 and far 500 the two depth terms are about -1.00803 and -4.01606. Near comes back
    // as -4.01606 / (-1.00803 - 1) = 2 and far as -4.01606 / (-1.00803 + 1), about 500. That
    // second divisor is tiny and magnifies rounding, so far needs a looser tolerance than near.
    return {{f, 0, 0, 0},
            {0, f, 0, 0},
            {0, 0, -(farPlane + nearPlane) / (farPlane - nearPlane), -1},
            {0, 0, -2.0f * farPlane * nearPlane / (farPlane - nearPlane), 0}};
}

// Replaces the upper 3x3 part and keeps the last column and the translation row of m.
float4x4 withRotation(const float3x3& r, const float4x4& m) {
    float4x4 out = m;
    for (int i = 0; i < 3; ++i) {
        out[i] = float4(r[i], m[i].w);
    }
    return out;
}

TEST(FreeCamera, MouseDragsPanDollyAndTurn) {
    // Near 1 and far 1000: a drag across the whole display moves 199.8 units.
    const std::array<int32_t, 2> display = {1000, 500};
    struct Case {
        const char* name;
        bool enabled;
        FreeCameraInput input;
        float4x4 view;
    };
    // The yaw turns the camera itself, so the expected view is the inverse of that rotation.
    const float4x4 yawed = inverse(withRotation(matrixRotationY(5.0f), identityMatrix4()));
    // Inputs list cursor, display size, middle button, Left Ctrl, Left Alt and whether the cursor
    // is over the GUI. Drags scale with the display: 250 of 500 pixels down pans by 199.8 * 0.5 =
    // 99.9, negative in y. A dolly adds both axes, so 250 of 1000 across and 250 of 500 down give
    // 0.25 + 0.5 = 0.75 of the full step.
    const Case cases[] = {
        {"pan across the width", true, {{1000, 0}, display, true}, matrixTranslation({199.8f, 0, 0})},
        {"pan down half the height", true, {{0, 250}, display, true}, matrixTranslation({0, -99.9f, 0})},
        {"Left Ctrl dollies", true, {{250, 250}, display, true, true}, matrixTranslation({0, 0, 199.8f * 0.75f})},
        {"Left Ctrl wins over Left Alt", true, {{0, 500}, display, true, true, true}, matrixTranslation({0, 0, 199.8f})},
        {"Left Alt yaws 5 radians", true, {{1000, 0}, display, true, false, true}, yawed},
        {"over a GUI window", true, {{1000, 0}, display, true, false, false, true}, identityMatrix4()},
        {"middle button up", true, {{1000, 0}, display, false}, identityMatrix4()},
        {"camera off", false, {{1000, 0}, display, true}, identityMatrix4()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeCamera camera;
        camera.enabled = c.enabled;
        std::array<int32_t, 2> previous = {0, 0};
        updateFreeCamera(previous, camera, c.input);
        // The cursor is stored even when the camera ignores the input. Otherwise the next accepted
        // drag would jump by all the movement made in between.
        EXPECT_EQ(previous, c.input.cursor);
        expectNear(camera.viewMatrix, c.view, 1e-4f);
        expectNear(mul(camera.viewMatrix, camera.invViewMatrix), identityMatrix4(), 1e-5f);
    }
}

TEST(FreeCamera, StaysInvertibleThroughADragSequence) {
    FreeCamera camera;
    float4x4 view = matrixTranslation({10.0f, -40.0f, -300.0f});
    view = withRotation(mul(matrixRotationY(0.4f), matrixRotationX(-0.3f)), view);
    camera.reset(view, perspective(1.0f, 2.0f, 500.0f));
    std::array<int32_t, 2> previous = {400, 300};
    for (int step = 0; step < 60; ++step) {
        FreeCameraInput input;
        // Scatters the cursor over x 300 to 499 and y 220 to 379. Step 0 gives (300, 220) and step
        // 1 gives (337, 273), so the drags vary in direction and length.
        input.cursor = {400 + (step * 37) % 200 - 100, 300 + (step * 53) % 160 - 80};
        input.displaySize = {800, 600};
        input.middleButton = true;
        // Steps cycle through pan, dolly and turn, so rounding errors from each kind of movement
        // feed into the next.
        input.leftCtrl = step % 3 == 1;
        input.leftAlt = step % 3 == 2;
        updateFreeCamera(previous, camera, input);
    }
    expectNear(mul(camera.viewMatrix, camera.invViewMatrix), identityMatrix4(), 1e-3f);
    // The turns keep the camera's axes orthonormal.
    const float3x3 axes = toFloat3x3(camera.invViewMatrix);
    // The first three rows of the inverse view are the camera's axes in world space; a scale
    // creeping in through repeated turns would change their lengths.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(length(axes[i]), 1.0f, 1e-4f);
    }
}

TEST(FreeCamera, ResetTakesTheProjectionOfAWorkload) {
    Workload workload;
    workload.drawData.clear();
    const float4x4 view = matrixTranslation({3.0f, 4.0f, -50.0f});
    workload.drawData.viewTransforms.push_back(view);
    workload.drawData.projTransforms.push_back(perspective(1.0f, 2.0f, 500.0f));
    workload.drawData.viewTransforms.push_back(identityMatrix4());
    workload.drawData.projTransforms.push_back(perspective(1.0f, 1e-7f, 500.0f));
    // Counting back from the size finds the first of the two added transforms whatever the list
    // holds after clear.
    const uint32_t first = uint32_t(workload.drawData.viewTransforms.size() - 2);
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.currentFramebufferPair().addProjection(first, Projection::Perspective);
    workload.currentFramebufferPair().addProjection(first + 1, Projection::Perspective);

    DebuggerInspector debugger;
    EXPECT_FALSE(debugger.freeCamera.enabled);
    // The numbers pick the framebuffer pair and then the projection within it, not the transform
    // index.
    debugger.resetFreeCamera(workload, 0, 0);
    EXPECT_TRUE(debugger.freeCamera.enabled);
    EXPECT_NEAR(debugger.freeCamera.nearPlane, 2.0f, 1e-3f);
    EXPECT_NEAR(debugger.freeCamera.farPlane, 500.0f, 0.5f);
    EXPECT_NEAR(debugger.freeCamera.fovRadians, 1.0f, 1e-5f);
    EXPECT_EQ(debugger.freeCamera.viewMatrix, view);
    expectNear(debugger.freeCamera.invViewMatrix, matrixTranslation({-3.0f, -4.0f, 50.0f}), 1e-5f);

    // A near estimate below 1e-5 gives 1e-5.
    debugger.resetFreeCamera(workload, 0, 1);
    EXPECT_EQ(debugger.freeCamera.nearPlane, 1e-5f);

    // A projection that is not there enables the camera with what it had.
    const FreeCamera before = debugger.freeCamera;
    // Switched off first, so that the check below shows the resets turned it on. The first reset
    // asks for a third projection where there are two, the second for a framebuffer pair that does
    // not exist.
    debugger.freeCamera.enabled = false;
    debugger.resetFreeCamera(workload, 0, 2);
    debugger.resetFreeCamera(workload, 1, 0);
    EXPECT_TRUE(debugger.freeCamera.enabled);
    EXPECT_EQ(debugger.freeCamera.viewMatrix, before.viewMatrix);
    EXPECT_EQ(debugger.freeCamera.projMatrix, before.projMatrix);
}

TEST(FreeCamera, SingularViewsAreRefused) {
    // The inverse of the initial view is the identity, not zero.
    EXPECT_EQ(FreeCamera().invViewMatrix, identityMatrix4());

    float4x4 flat = identityMatrix4();
    flat[2] = float4(0.0f);  // no depth axis
    float4x4 infinite = identityMatrix4();
    infinite[3].x = INFINITY;
    // regularInverse yields an empty result for a matrix that has no finite inverse, so callers
    // have to test it before use.
    EXPECT_FALSE(regularInverse(flat));
    EXPECT_FALSE(regularInverse(infinite));
    EXPECT_FALSE(regularInverse(float4x4{}));
    ASSERT_TRUE(regularInverse(matrixTranslation({1, 2, 3})));

    // A camera whose matrices are all zero neither moves nor turns into NaN.
    FreeCamera camera;
    camera.enabled = true;
    camera.viewMatrix = float4x4{};
    camera.invViewMatrix = float4x4{};
    camera.translate({1.0f, 2.0f, 3.0f});
    camera.rotate(0.5f, 0.25f);
    EXPECT_EQ(camera.viewMatrix, float4x4{});
    EXPECT_EQ(camera.invViewMatrix, float4x4{});

    // A drag on a display without width would step by infinity: nothing moves.
    FreeCamera drag;
    drag.enabled = true;
    std::array<int32_t, 2> previous = {0, 0};
    updateFreeCamera(previous, drag, {{10, 10}, {0, 0}, true});
    EXPECT_EQ(drag.viewMatrix, identityMatrix4());
    // The cursor is still recorded, so the refused movement is not made up for in a later drag.
    EXPECT_EQ(previous, (std::array<int32_t, 2>{10, 10}));

    // A reset from a singular view keeps the view it had and takes the projection.
    drag.reset(flat, perspective(1.0f, 2.0f, 500.0f));
    EXPECT_EQ(drag.viewMatrix, identityMatrix4());
    EXPECT_EQ(drag.invViewMatrix, identityMatrix4());
    // The drag camera started with a near plane of 1, so a value of 2 shows that the projection
    // was taken although the view was refused.
    EXPECT_NEAR(drag.nearPlane, 2.0f, 1e-3f);
}

} // namespace
