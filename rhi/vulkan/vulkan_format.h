#pragma once

#include "rhi/render_format.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

// The Vulkan format of a render format; typeless formats become a concrete one (float where
// the family has one, else UNORM). UNKNOWN and values outside the enumeration give UNDEFINED.
VkFormat toVkFormat(RenderFormat format);

} // namespace rhi
