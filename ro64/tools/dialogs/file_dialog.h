// The renderer tools' file and folder dialogs: modal, on the calling thread, each handing the
// chosen path (empty when cancelled or when no dialog could be shown) to one callback.
// The dialog is the desktop's file chooser, zenity, started as a child program.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ro64/hle/state/file_dialog_results.h"

namespace RO64 {

class FileDialog {
public:
    // Nothing to set up for a child program: always 1 (success).
    static int initialize();
    static void finish();

    static void openFolder(const FileDialogCallback& callback);
    static void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback);
    // Asks before overwriting an existing file.
    static void saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback);

    // The chooser program; tests put a stand-in here. Not to be changed while a dialog runs.
    static void setProgram(std::string program);

    // The zenity arguments of a dialog, for the modes below.
    enum class Mode { Folder, Open, Save };
    static std::vector<std::string> arguments(Mode mode, const std::vector<FileDialogFilter>& filters);

    // True while a dialog is up: the window's input then stays away from the GUI.
    static std::atomic<bool> isOpen;

private:
    static void run(Mode mode, const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback);
};

} // namespace RO64
