#pragma once
// The renderer's own data folder in the user's local application data, and the files
// derived inside it.
#include <filesystem>

namespace Lumra {

struct UserPaths {
    std::filesystem::path dataPath;
    std::filesystem::path gamesPath;
    std::filesystem::path configurationPath;
    std::filesystem::path imguiPath;
    std::filesystem::path logPath;

    // The local application-data folder joined with the application id; empty when the
    // folder cannot be found.
    static std::filesystem::path getAppDataPath(const std::filesystem::path& appId);
    void setup(const std::filesystem::path& dataDirectory);
    bool isEmpty() const { return dataPath.empty(); }
};

} // namespace Lumra
