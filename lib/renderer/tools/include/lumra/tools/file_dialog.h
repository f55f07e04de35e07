#pragma once
// The tools' file dialogs: a folder, a file to open or a file to save, over the
// platform layer's dialogs. While one is on screen the application stops feeding
// its input to ImGui.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace Lumra {

// One entry of a dialog's filter list; extensions without dots, comma-separated.
struct FileFilter {
    std::string name;
    std::string extensions;
};

struct FileDialog {
    static std::atomic<bool> isOpen;

    static bool initialize();
    static void finish();
    // Each returns an empty path when the user cancels or the dialog fails.
    static std::filesystem::path getDirectoryPath();
    static std::filesystem::path getOpenFilename(const std::vector<FileFilter>& filters);
    static std::filesystem::path getSaveFilename(const std::vector<FileFilter>& filters);
};

} // namespace Lumra
