// The interface identifiers of Direct3D 12 and DXGI, defined once for the backend: the
// toolchain's own identifier library stops at the first device interfaces.

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <initguid.h>

#include "rhi/d3d12/d3d12_include.h"
