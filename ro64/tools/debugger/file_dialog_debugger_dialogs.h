// The debugger's dialogs as the tools' modal file dialogs.
#pragma once

#include "ro64/tools/debugger/debugger_services.h"

namespace RO64 {

class FileDialogDebuggerDialogs final : public DebuggerFileDialogs {
public:
    void openFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) override;
    void saveFile(const std::vector<FileDialogFilter>& filters, const FileDialogCallback& callback) override;
};

} // namespace RO64
