// Shared helpers of the updater tests: temporary folders, files, services and releases.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "gamemodule/updater/updater_services.h"

class TempFolder {
public:
    explicit TempFolder(const std::string& label = "updater");
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0644);
std::string read_file(const std::filesystem::path& path);

// Every file below the folder (links as "-> target"), by relative path, leaving out
// the updater's work folder.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder);

// Services for a program installed in the folder, which is also its data folder.
UpdaterServices test_services(const std::filesystem::path& program_folder);

// Waits (boundedly) until the condition holds; false when it never did.
bool wait_until(const std::function<bool()>& condition);

// Points the updater at the server for the rest of the test and keeps proxies out.
void use_update_api(const std::string& base);

// A release answer with the given tag and assets.
nlohmann::json release_json(const std::string& tag, const nlohmann::json& assets = nlohmann::json::array());
nlohmann::json asset_json(const std::string& name, const std::string& url);
