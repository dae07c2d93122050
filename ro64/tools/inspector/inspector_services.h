// The tools' side of the application's inspector: how the debug toggle creates the
// inspector, and whether a file dialog holds the window's input.
#pragma once

#include "ro64/render/renderer_inspector.h"

namespace RO64 {

InspectorServices makeInspectorServices();

} // namespace RO64
