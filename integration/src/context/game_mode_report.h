// The MODE line: the game's mode whenever it changes, with the poll and retrace counts and
// the seconds since the first MODE line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class GameModeReport {
public:
    // The "MODE poll=%u vi=%u t=%.1f mode=%d\n" line when `mode` differs from the last one
    // (-1 before the first), else nothing.
    std::optional<std::string> update(int32_t mode, uint32_t poll_count, uint32_t vi_number);
    int32_t lastMode() const { return lastMode_; }

private:
    int32_t lastMode_ = -1;
    std::optional<std::chrono::steady_clock::time_point> firstLine_;
};
