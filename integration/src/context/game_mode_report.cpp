/*
 * Reduces a stream of mode readings to one line per change by remembering the last mode and the
 * time of the first line.
 */
#include "integration/src/context/game_mode_report.h"

#include <cstdio>

std::optional<std::string> GameModeReport::update(int32_t mode, uint32_t poll_count, uint32_t vi_number) {
    if (mode == lastMode_) return std::nullopt;
    lastMode_ = mode;
    const auto now = std::chrono::steady_clock::now();
    // Set only once, so the first line shows t=0.0.
    if (!firstLine_) firstLine_ = now;
    const double seconds = std::chrono::duration<double>(now - *firstLine_).count();
    char line[96];
    std::snprintf(line, sizeof line, "MODE poll=%u vi=%u t=%.1f mode=%d\n", poll_count, vi_number, seconds, mode);
    return std::string(line);
}
