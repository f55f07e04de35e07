/*
 * Wraps the platform's folder, open and save dialogs behind calls that return a path, empty when
 * nothing was picked. Each getter passes its platform call to showDialog, which raises the shared
 * isOpen flag for as long as the dialog runs.
 */
#include "lumra/tools/file_dialog.h"

#include <platform/file_dialog.h>

namespace Lumra {

// Atomic, so other threads can poll it while the calling thread waits in a dialog.
std::atomic<bool> FileDialog::isOpen{false};

namespace {

std::vector<platform::DialogFilter> filterItems(const std::vector<FileFilter>& filters) {
    std::vector<platform::DialogFilter> items;
    items.reserve(filters.size());
    for (const FileFilter& f : filters) items.push_back({f.name, f.extensions});
    return items;
}

// The dialog must finish before show returns, since its result and path are read straight
// afterwards.
template <typename Show>
std::filesystem::path showDialog(Show show) {
    FileDialog::isOpen.exchange(true);
    std::filesystem::path path;
    // Cancel and failure look the same to callers. Clearing also drops anything the dialog wrote
    // before it ended that way.
    if (show(path) != platform::DialogResult::Okay) path.clear();
    FileDialog::isOpen.exchange(false);
    return path;
}

} // namespace

bool FileDialog::initialize() { return platform::file_dialog_init(); }

void FileDialog::finish() { platform::file_dialog_quit(); }

std::filesystem::path FileDialog::getDirectoryPath() {
    return showDialog([](std::filesystem::path& out) { return platform::pick_folder_dialog(out); });
}

std::filesystem::path FileDialog::getOpenFilename(const std::vector<FileFilter>& filters) {
    const auto items = filterItems(filters);
    return showDialog([&](std::filesystem::path& out) { return platform::open_file_dialog(out, items); });
}

std::filesystem::path FileDialog::getSaveFilename(const std::vector<FileFilter>& filters) {
    const auto items = filterItems(filters);
    return showDialog([&](std::filesystem::path& out) { return platform::save_file_dialog(out, items); });
}

} // namespace Lumra
