// The file-size limit (ulimit -f): by default a write past it kills the process with
// SIGXFSZ. The program ignores that signal, so such a write fails with EFBIG and the
// writer reports that it cannot write, as for a full disk.
#pragma once

namespace platform {

// Sets SIGXFSZ to be ignored for the whole process.
void ignore_file_size_signal();

} // namespace platform
