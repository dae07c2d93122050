/*
 * Forwards the debugger's open and save requests to the static FileDialog functions, which block
 * until the chooser ends and run the callback before they return.
 */
#include "ro64/tools/debugger/file_dialog_debugger_dialogs.h"

#include "ro64/tools/dialogs/file_dialog.h"

namespace RO64 {

void FileDialogDebuggerDialogs::openFile(const std::vector<FileDialogFilter>& filters,
                                         const FileDialogCallback& callback) {
    FileDialog::openFile(filters, callback);
}

void FileDialogDebuggerDialogs::saveFile(const std::vector<FileDialogFilter>& filters,
                                         const FileDialogCallback& callback) {
    FileDialog::saveFile(filters, callback);
}

} // namespace RO64
