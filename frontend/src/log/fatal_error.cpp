/*
 * Logs and flushes the error first, because the box can block until closed.
 */
#include "frontend/src/log/fatal_error.h"

#include "frontend/src/log/message_box.h"

#include <cstdio>

void show_fatal_error(const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    std::fflush(stderr);
    show_message_box(MessageIcon::error, message);
}
