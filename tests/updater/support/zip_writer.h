// Builds small zip archives (stored entries) for test packages, including entries that a
// real package must never hold.
#pragma once

#include <string>
#include <vector>

struct ZipEntry {
    enum Kind { File, Folder, Link };
    std::string name;
    std::string data;       // file bytes, or a link's target
    Kind kind = File;
    unsigned mode = 0644;   // permission bits
};

std::string make_zip(const std::vector<ZipEntry>& entries);
