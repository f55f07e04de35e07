/*
 * Derives where the program keeps its files by joining fixed names onto one data directory handed
 * to setup.
 */
#include "lumra/core/user_paths.h"

#include "platform/paths.h"

namespace Lumra {

namespace {

const std::filesystem::path gamesName = "games";
const std::filesystem::path configurationName = "lumra.json";
const std::filesystem::path imguiName = "lumra-imgui.ini";
const std::filesystem::path logName = "lumra.log";

} // namespace

std::filesystem::path UserPaths::getAppDataPath(const std::filesystem::path& appId) {
    const std::filesystem::path folder = platform::local_app_data_folder();
    // Joining onto an empty folder would give the relative path appId, so an empty path is
    // returned instead.
    if (folder.empty()) return {};
    return folder / appId;
}

void UserPaths::setup(const std::filesystem::path& dataDirectory) {
    dataPath = dataDirectory;
    // With an empty directory, the four derived paths keep their earlier values.
    if (dataDirectory.empty()) return;
    gamesPath = dataDirectory / gamesName;
    configurationPath = dataDirectory / configurationName;
    imguiPath = dataDirectory / imguiName;
    logPath = dataDirectory / logName;
}

} // namespace Lumra
