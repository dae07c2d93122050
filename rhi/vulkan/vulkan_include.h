#pragma once

// Vulkan declarations for the backend: entry points come from volk.
// The portability-subset feature record is among the provisional declarations.
#ifndef VK_ENABLE_BETA_EXTENSIONS
#define VK_ENABLE_BETA_EXTENSIONS
#endif
#include <volk.h>
