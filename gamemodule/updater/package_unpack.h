// Unpacking a downloaded release package, and deciding whether it brings a new build kit.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "gamemodule/updater/updater_services.h"

// The archive tool the updater unpacks packages with.
constexpr const char* package_unpack_tool = "/usr/bin/bsdtar";

// Lists the archive first and refuses it when any entry's path is absolute or climbs out
// with "..", then unpacks it into the destination. False with a reason on failure.
bool unpack_with_tar(const UpdaterServices& services, const std::filesystem::path& archive,
                     const std::filesystem::path& destination, std::string& error);

// Refuses an unpacked tree that holds symbolic links or anything but files and folders.
bool unpacked_package_is_plain(const std::filesystem::path& folder, std::string& error);

// True when the new version's setup files or build tools differ from the installed ones.
// A file that is missing or cannot be read on either side counts as changed. File-system
// errors other than "not found" end the comparison with the error set.
bool build_kit_changed(const std::filesystem::path& new_root, const std::filesystem::path& installed,
                       std::error_code& error);

// True when both are regular files with the same size and bytes, both readable to the end.
bool files_equal(const std::filesystem::path& first, const std::filesystem::path& second);
