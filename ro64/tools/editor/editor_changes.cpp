/*
 * Publishes one frame's edits in a fixed order: multisampling, then the user record, then the
 * other two.
 */
#include "ro64/tools/editor/editor_changes.h"

#include "ro64/hle/state/pipeline_shared_state.h"

namespace RO64 {

void applyEditorChanges(const EditorChanges& changes, const EditorRecords& records,
                        const std::function<void()>& updateMultisampling) {
    // Compares values, so a change made and undone within the frame costs no rebuild. An empty
    // callback skips it.
    if (records.user.msaaSampleCount() != changes.msaaSampleCountAtStart && updateMultisampling) {
        updateMultisampling();
    }
    if (changes.userChanged || changes.resolutionChanged) {
        records.configurationChanged = true;
        // Validation comes before the hand-over, so the shared state gets the corrected values.
        records.user.validate();
        records.shared.setUserConfig(records.user, changes.resolutionChanged);
    }
    if (changes.enhancementChanged) {
        records.shared.setEnhancementConfig(records.enhancement);
    }
    if (changes.emulatorChanged) {
        records.shared.setEmulatorConfig(records.emulator);
    }
}

} // namespace RO64
