// Unrecoverable guest errors: one "FAIL: " line on standard error, then an abort.
#pragma once

namespace guestos {

// Writes "FAIL: " and the formatted text, flushes standard error when asked, and aborts
// at once (no unwinding, no exit code of its own).
[[noreturn]] void guest_fail(bool flush, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace guestos
