/*
 * Matches with one forward scan that remembers only the latest star, so it needs neither recursion
 * nor allocation.
 */
#include "ro64/textures/wildcard_match.h"

namespace RO64 {

bool wildcardMatch(std::string_view path, std::string_view wildcard) {
    size_t p = 0;
    size_t t = 0;
    bool haveStar = false;
    size_t star = 0;
    size_t resume = 0;
    while (t < path.size()) {
        const bool inside = p < wildcard.size();
        if (inside && (wildcard[p] == '?' || wildcard[p] == path[t])) {
            ++t;
        } else if (inside && wildcard[p] == '*') {
            haveStar = true;
            star = p;
            resume = t;
        } else {
            if (!haveStar) return false;
            // Let the last star swallow one more byte and try again after it.
            ++resume;
            // The shared ++p below steps past the star again. Path "aab" against "*ab" fails on
            // the second a, restarts there and matches.
            p = star;
            t = resume;
        }
        ++p;
    }
    while (p < wildcard.size() && wildcard[p] == '*') ++p;
    return p == wildcard.size();
}

} // namespace RO64
