/*
 * Builds the callbacks that carry file dialog choices into a shared record, and the wide-text
 * filter rows. Each callback shares ownership of the record, so it may run after the dialog's
 * creator is gone, and it locks the record's mutex before writing.
 */
#include "ro64/hle/state/file_dialog_results.h"

#include <cstdint>

#include "ro64/common/system/widen_utf8.h"

namespace RO64 {

namespace {

std::wstring displayText(const std::string& bytes) {
    try {
        return win32::widenUtf8(bytes);
    } catch (const win32::Utf8ConversionException&) {
        // Going through uint8_t keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
        // character 233.
        std::wstring text;
        for (const char byte : bytes) {
            text.push_back(wchar_t(uint8_t(byte)));
        }
        return text;
    }
}

} // namespace

FileDialogCallback singlePathCallback(std::shared_ptr<FileDialogResults> results,
                                      std::filesystem::path FileDialogResults::*target) {
    return [results = std::move(results), target](const std::filesystem::path& path) {
        std::lock_guard lock(results->mutex);
        (*results).*target = path;
    };
}

FileDialogCallback multiPathCallback(std::shared_ptr<FileDialogResults> results,
                                     bool FileDialogResults::*pendingFlag) {
    return [results = std::move(results), pendingFlag](const std::filesystem::path& path) {
        std::lock_guard lock(results->mutex);
        // The empty path marks the end of the selection, so it is not queued.
        if (path.empty()) {
            (*results).*pendingFlag = false;
            return;
        }
        const std::string bytes = path.string();
        results->pendingPaths.emplace_back(displayText(bytes), bytes);
    };
}

FileDialogFilter::FileDialogFilter(std::string_view name_, std::string_view extensions_)
    : name(win32::widenUtf8(name_)), extensions(win32::widenUtf8(extensions_)) {}

} // namespace RO64
