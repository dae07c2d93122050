// The texture cache as the debugger sees it: its cached TMEM copies, the loaded packs and
// their editing.
#pragma once

#include "ro64/tools/debugger/debugger_services.h"

namespace RO64 {

class TextureCache;

class TextureCacheDebuggerTextures final : public DebuggerTextures {
public:
    explicit TextureCacheDebuggerTextures(TextureCache& cache) : cache(cache) {}

    bool textureTMEM(uint64_t hash, uint64_t frame, std::vector<uint8_t>& tmem, uint32_t& width,
                     uint32_t& height) override;
    PackState packState() override;
    std::optional<ReplacementMatch> findReplacement(uint64_t hash) override;
    bool replaceTexture(uint64_t hash, const std::string& relativePath, ReplacementShift shift) override;
    bool setReplacementShift(uint64_t hash, ReplacementShift shift) override;
    bool setReplacementOperation(uint64_t hash, ReplacementOperation operation) override;

private:
    TextureCache& cache;
};

} // namespace RO64
