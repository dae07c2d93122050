// The frame debugger's settings that the display-list state reads and copies into every
// workload it completes: the pause flag, what to view, the interpolation weight and the free
// camera. The debugger windows, drawn by the tools, keep their selection here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ro64/common/math/matrix_builders.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

// A camera that replaces the game's view while debugging.
struct FreeCamera {
    bool enabled = false;
    int32_t group = 0;  // the perspective draw group that shows the camera
    float4x4 viewMatrix = identityMatrix4();
    float4x4 invViewMatrix{};
    float4x4 projMatrix{};
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// A draw call by its place in a workload.
struct DrawCallPath {
    uint32_t pair = 0;
    uint32_t projection = 0;
    uint32_t call = 0;
};

struct DebuggerInspector {
    // Hand-off of the debugger's file dialogs, whose callbacks may run on another thread.
    struct FileDialogResults {
        std::recursive_mutex mutex;
        std::filesystem::path textureReplacePath;  // empty when none
        uint64_t textureReplaceHash = 0;
        std::filesystem::path dumpPngPath;
        std::filesystem::path dumpTmemPath;
        LoadTile dumpLoadTile;
        uint32_t dumpTlut = 0;
        uint64_t dumpTextureHash = 0;
    };

    std::shared_ptr<FileDialogResults> fileDialogResults = std::make_shared<FileDialogResults>();
    int32_t focusLoadIndex = -1;
    int32_t focusTileIndex = -1;
    DrawCallPath focus;
    std::optional<DrawCallPath> hovered;
    bool focusRequested = false;
    std::vector<DrawCallPath> popupCallIndices;
    bool paused = false;  // the game's rendering is frozen on the last workload
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;  // -1: none
    uint32_t viewFramebufferAddress = 0;
    int32_t viewDrawCallIndex = -1;  // -1: none
    float interpolationWeight = 1.0f;
    FreeCamera freeCamera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
};

} // namespace RO64
