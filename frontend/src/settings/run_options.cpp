/*
 * Holds the process-wide options and reads pad orders, collecting the digits in a local array so
 * that a refused text such as "1123" leaves the caller's order untouched.
 */
#include "frontend/src/settings/run_options.h"

RunOptions run_options;

bool pad_order_from_text(std::string_view text, int pad_order[4]) {
    if (text.size() != 4) return false;
    int order[4];
    bool seen[4] = {};
    for (int i = 0; i < 4; ++i) {
        const char c = text[i];
        if (c < '1' || c > '4') return false;
        const int slot = c - '1';
        if (seen[slot]) return false;
        seen[slot] = true;
        order[i] = slot;
    }
    for (int i = 0; i < 4; ++i) pad_order[i] = order[i];
    return true;
}
