// Where the release service lives, and which download addresses the updater accepts.
#pragma once

#include <string>

// The REST API's base address: KESTRUNE_UPDATE_API when set and not empty, unchanged.
std::string update_api_base();

// True when a download address lies below the repository's release downloads (or below
// KESTRUNE_UPDATE_API followed by "/" when that is set), and no "." or ".." segment after
// that prefix could lead it out again.
bool download_address_allowed(const std::string& repository, const std::string& address);

// The web page of the repository's latest release.
std::string release_page_address(const std::string& repository);
