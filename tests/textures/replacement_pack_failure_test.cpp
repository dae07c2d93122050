// A folder pack whose sub-folder cannot be read fails to load with one line and leaves nothing
// loaded: a pack with holes would pass for a whole one, and no exception reaches the caller.
// The load runs in a child process as the user nobody (the tests may run as root, who reads
// any folder), on the recording device.
#include "ro64/textures/texture_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ro64/shaders/shader_library.h"
#include "tests/support/recording_rhi/recording_device.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;
namespace fs = std::filesystem;

namespace {

// The child's verdict: 0 when the load failed and left nothing loaded.
int loadAsNobody(const fs::path& pack) {
    constexpr uid_t nobody = 65534;
    if (::geteuid() == 0 && (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0))
        return 2;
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
    writeTree(temp / "pack", {{"ro64.json", "{}"}, {"a.png", "A"}, {"locked/b.png", "B"}});
    fs::permissions(temp.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(temp / "pack/locked", fs::perms::none);
    const int messages = ::open((temp / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(messages, 0);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(messages, STDERR_FILENO);
        ::_exit(loadAsNobody(temp / "pack"));
    }
    ::close(messages);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(temp / "pack/locked", fs::perms::owner_all);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(temp / "stderr.txt"), "Failed to load file system as a directory for replacements.\n");
}

} // namespace
