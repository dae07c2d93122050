/*
 * Guards the build's stage text with the progress lock, giving readers a copy made while it is
 * held.
 */
#include "gamemodule/build_progress.h"

namespace gamemodule {

void set_build_stage(BuildProgress& progress, const std::string& text) {
    std::lock_guard<std::mutex> guard(progress.lock);
    progress.stage = text;
}

std::string build_stage(BuildProgress& progress) {
    std::lock_guard<std::mutex> guard(progress.lock);
    return progress.stage;
}

}  // namespace gamemodule
