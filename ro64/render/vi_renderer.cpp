#include "ro64/render/vi_renderer.h"

namespace RO64 {

class VIDescriptorSet {};

VIRenderer::VIRenderer() = default;
VIRenderer::~VIRenderer() = default;

void VIRenderer::render(const RenderParams&) {}

} // namespace RO64
