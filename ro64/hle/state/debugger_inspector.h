// The frame debugger's settings that the display-list state reads and copies into every
// workload it completes: the pause flag, what to view, the interpolation weight and the free
// camera. The debugger windows, drawn by the tools, keep their selection here too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ro64/common/camera/free_camera.h"
#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

class Workload;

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

    // Enables the free camera with the view and projection estimates of a projection's
    // transform. A projection that the workload does not hold leaves the matrices as they
    // were.
    void resetFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection);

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
    std::array<int32_t, 2> freeCameraCursor{};  // the cursor of the last camera update
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
};

} // namespace RO64
