// A folder pack whose sub-folder cannot be read fails to load with one line and leaves nothing
// loaded: a pack with holes would pass for a whole one, and no exception reaches the caller.
// The load runs in a child process as the user nobody (the tests may run as root, who reads
// any folder), on the recording device.
#include "ro64/textures/texture_cache.h"

#include <gtest/gtest.h>

#include "ro64/shaders/shader_library.h"
#include "tests/support/recording_rhi/recording_device.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;
namespace fs = std::filesystem;

namespace {

// The child's verdict: 0 when the load failed and left nothing loaded.
int loadPack(const fs::path& pack) {
    rhi_test::RecordingDevice device;
    RenderWorker directWorker{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copyWorker{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    ShaderLibrary library{false, false};
    TextureCache cache(&directWorker, &copyWorker, 1, &library);
    try {
        if (cache.loadReplacementDirectory({pack, ""})) return 3;
    } catch (...) {
        return 4;
    }
    std::lock_guard<std::mutex> lock(cache.textureMapMutex);
    const ReplacementTextureMap& replacements = cache.textureMap.replacementMap;
    return replacements.fileSystems.empty() && !replacements.databaseEditable ? 0 : 5;
}

TEST(PackLoadFailure, AnUnreadableSubFolderFailsThePackWithOneLine) {
    TempFolder temp;
    const fs::path locked = writeLockedPack(temp.path, {{"ro64.json", "{}"}, {"a.png", "A"}});
    const int verdict = runAsNobody([&] { return loadPack(temp / "pack"); }, temp / "stderr.txt");
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(verdict, 0);
    EXPECT_EQ(read_file(temp / "stderr.txt"), "Failed to load file system as a directory for replacements.\n");
}

} // namespace
