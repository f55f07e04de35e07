#pragma once
// Open-file dialogs, in place of the native dialog library the design expects:
// GTK 3's native file chooser, or a scripted mode for tests and automation.
//
// Scripted mode, checked at every call before any dialog is shown:
//   MAVLEN_FILE_DIALOG_SCRIPT=<file>: each dialog takes the next line of the
//     file as its answer (read at the first dialog, and again when the variable
//     names another file); past the end, a cancellation.
//   MAVLEN_FILE_DIALOG_PATHS=<answer>: every dialog gives this answer.
// An answer is one or more paths separated by tabs; "!cancel" (or an empty
// answer) is a cancellation, "!error" a failure of the dialog. Folder and save
// dialogs take their answer the same way; the filters do not check it.
//   MAVLEN_FILE_DIALOG_LOG=<file>: in scripted mode each dialog appends a line
//     with its kind ("open", "open-multiple", "save", "folder") and then, tab
//     separated, each filter as name=extensions, so tests see what was asked.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

enum class DialogResult { Okay, Cancel, Error };

// One entry of a dialog's filter list: the name the user sees and the
// extensions it lets through, comma-separated without dots ("png,dds").
struct DialogFilter {
    std::string name;
    std::string extensions;
};

// Initialises the dialog toolkit on the calling thread (idempotent); dialogs
// should be shown on that thread. False when no display can be opened.
bool file_dialog_init();
void file_dialog_quit();

// One file; `out` is set on Okay. Without filters every file is offered.
DialogResult open_file_dialog(std::filesystem::path& out);
DialogResult open_file_dialog(std::filesystem::path& out, const std::vector<DialogFilter>& filters);
// A file name to write; the chooser asks before an existing file is replaced.
DialogResult save_file_dialog(std::filesystem::path& out, const std::vector<DialogFilter>& filters);
DialogResult pick_folder_dialog(std::filesystem::path& out);
// Several files in the dialog's order; `out` is filled on Okay.
DialogResult open_files_dialog(std::vector<std::filesystem::path>& out);

} // namespace platform
