/*
 * Compares environment variables with fixed texts, afresh on each call; an unset variable or a
 * different value such as "true" gives false.
 */
#include "frontend/src/settings/yarrowgate.h"

#include <cstdlib>
#include <cstring>

namespace {

bool environment_equals(const char* name, const char* expected) {
    const char* value = std::getenv(name);
    return value && std::strcmp(value, expected) == 0;
}

} // namespace

bool launched_by_yarrowgate() { return environment_equals("YARROWGATE", "1"); }

bool is_big_picture_mode() { return environment_equals("YARROWGATE_MODE", "bigpicture"); }
