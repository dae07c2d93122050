// The free camera's input, read from the GUI: the cursor, the display size, the middle
// mouse button, Left Ctrl and Left Alt, and whether a GUI window has the mouse.
#pragma once

#include <optional>

#include "ro64/common/camera/free_camera.h"

namespace RO64 {

// Nothing while the GUI does not know where the mouse is (it left the window): the caller
// then skips the camera update, so the next drag starts from the last known cursor. The
// caller holds the process-wide GUI lock with a current GUI context.
std::optional<FreeCameraInput> freeCameraInputFromGui();

} // namespace RO64
