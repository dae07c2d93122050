#include "ro64/hle/state/readback_rows.h"

namespace RO64 {

ReadbackRows rowsStillNeeded(ReadbackRows rows, std::span<const ReadbackRows> later) {
    // Each trim can expose another band's edge, so the bands are gone through until none trims.
    bool trimmed = true;
    while (trimmed && !rows.empty()) {
        trimmed = false;
        for (const ReadbackRows& band : later) {
            if (band.address != rows.address || band.rowBytes != rows.rowBytes || band.empty()) {
                continue;
            }
            if (band.top <= rows.top && band.bottom > rows.top) {
                rows.top = band.bottom;
                trimmed = true;
            } else if (band.bottom >= rows.bottom && band.top < rows.bottom) {
                rows.bottom = band.top;
                trimmed = true;
            }
            if (rows.empty()) {
                break;
            }
        }
    }
    if (rows.empty()) {
        rows.bottom = rows.top;
    }
    return rows;
}

} // namespace RO64
