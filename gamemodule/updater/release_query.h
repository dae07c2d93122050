// Asking the release service for the latest release and choosing this system's package.
#pragma once

#include <string>

#include "gamemodule/updater/update_status.h"

// The release package name for this system begins with this text and ends with ".zip".
constexpr const char* release_package_prefix = "KestruneRecomp-linux-x64-";
constexpr const char* release_package_suffix = ".zip";
constexpr const char* release_checksum_file = "SHA256SUMS.txt";

// One request for the repository's latest release, turned into a status record.
UpdateStatus update_check_now(const std::string& repository);

// The given repository, or the program's own release repository when it is empty.
std::string update_repository(const std::string& given);

// owner/name with one "/", letters, digits, "-", ".", "_" and no "..".
bool valid_repository_name(const std::string& text);

// True when the asset name is this system's release package.
bool is_release_package_name(const std::string& name);
