// The texture cache behind the Game editor's Textures and Render tabs.
#pragma once

#include "ro64/tools/editor/game_editor_services.h"

namespace RO64 {

class TextureCache;

// Adapts the cache to the editor's interface and keeps no state of its own, so each answer
// reflects the cache at the time of the call.
class TextureCacheEditorTextures final : public EditorTextures {
public:
    explicit TextureCacheEditorTextures(TextureCache& cache) : cache(cache) {}

    Packs packs() override;
    void loadReplacementDirectory(const ReplacementDirectory& directory) override;
    void loadReplacementDirectories(const std::vector<ReplacementDirectory>& directories) override;
    void saveReplacementDatabase() override;
    void removeUnusedEntries() override;
    void clearReplacements() override;
    void setDefaultShift(ReplacementShift shift) override;
    void setDefaultOperation(ReplacementOperation operation) override;
    uint64_t averageStreamLoadTime() override;
    MemoryStats memoryStats() override;

private:
    // Not owned: the cache must outlive this object.
    TextureCache& cache;
};

} // namespace RO64
