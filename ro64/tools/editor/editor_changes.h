// What one Game editor frame changed, and how the changes reach the other threads once the
// GUI frame has ended: a new sample count rebuilds the multisampled objects, and each changed
// record is copied into the pipeline's shared state under its configuration mutex.
#pragma once

#include <cstdint>
#include <functional>

#include "ro64/common/config/user_configuration.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"

namespace RO64 {

class PipelineSharedState;

struct EditorChanges {
    uint32_t msaaSampleCountAtStart = 1;
    bool userChanged = false;
    bool resolutionChanged = false;  // the resolution mode, its multiplier or the aspect ratio
    bool emulatorChanged = false;
    bool enhancementChanged = false;
};

// The application's records as the editor edits them in place, and where they go.
struct EditorRecords {
    UserConfiguration& user;
    const EmulatorConfiguration& emulator;
    const EnhancementConfiguration& enhancement;
    PipelineSharedState& shared;
    // The State's flag that asks the application to save the configuration file once the
    // shared state reports it applied.
    bool& configurationChanged;
};

// Calls updateMultisampling when the user record's sample count differs from the one at the
// frame's start; on a user or resolution change raises configurationChanged, validates the
// user record and hands it over (the resolution flag asks for new render targets); copies
// the enhancement and emulator records when they changed. A mutex that cannot be locked
// throws std::system_error.
void applyEditorChanges(const EditorChanges& changes, const EditorRecords& records,
                        const std::function<void()>& updateMultisampling);

} // namespace RO64
