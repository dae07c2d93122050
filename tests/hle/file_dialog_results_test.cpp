/*
 * Checks how paths picked in file dialogs reach a shared results object, and how filter text is
 * widened. Callbacks are bound to one member of that object: a single-path callback stores a
 * string, while a multi-path one appends wide and narrow pairs until an empty path ends the
 * selection.
 */
#include "ro64/hle/state/file_dialog_results.h"

#include <gtest/gtest.h>

#include "ro64/common/system/widen_utf8.h"

namespace {

using namespace RO64;

TEST(FileDialogResults, CallbacksStoreWhatTheDialogsChose) {
    auto results = std::make_shared<FileDialogResults>();
    const FileDialogCallback pack = singlePathCallback(results, &FileDialogResults::loadPackPath);
    const FileDialogCallback packs = multiPathCallback(results, &FileDialogResults::loadPacksPending);
    // Set as if a dialog were open; choosing paths leaves it set.
    results->loadPacksPending = true;

    pack(std::filesystem::path(u8"/packs/caf\u00e9.rtz"));
    EXPECT_EQ(results->loadPackPath.string(), "/packs/caf\xC3\xA9.rtz");
    packs(std::filesystem::path(u8"/packs/\u00e9.rtz"));
    packs(std::filesystem::path("/packs/\xFF.rtz"));  // not UTF-8, but a valid Linux name
    ASSERT_EQ(results->pendingPaths.size(), 2u);
    EXPECT_EQ(results->pendingPaths[0].first, L"/packs/\u00e9.rtz");
    EXPECT_EQ(results->pendingPaths[0].second, "/packs/\xC3\xA9.rtz");
    // A byte that is not valid UTF-8 is widened to the character of the same value, and the narrow
    // form keeps the original byte so the file can still be opened.
    EXPECT_EQ(results->pendingPaths[1].first, std::wstring(L"/packs/") + wchar_t(0xFF) + L".rtz");
    EXPECT_EQ(results->pendingPaths[1].second, "/packs/\xFF.rtz");
    EXPECT_TRUE(results->loadPacksPending);
    // The empty path clears the flag and adds no entry.
    packs(std::filesystem::path());
    EXPECT_FALSE(results->loadPacksPending);
    EXPECT_EQ(results->pendingPaths.size(), 2u);

    const FileDialogFilter filter("Image Files", "dds,png");
    EXPECT_EQ(filter.name, L"Image Files");
    EXPECT_EQ(filter.extensions, L"dds,png");
    // 0xC3 starts a two-byte sequence, but 0x28 cannot continue one. Filter text is rejected here,
    // unlike a path.
    EXPECT_THROW(FileDialogFilter("\xC3\x28", "png"), win32::Utf8ConversionException);
}

} // namespace
