#pragma once
// Where the program's files are, and open-file dialogs for the screens.
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <string_view>

namespace mavlenui {

// The folder for everything written for the user: the working directory when
// it holds "portable.txt", else the XDG data folder followed by the program
// id; empty when no data folder is known. Not created here.
std::filesystem::path get_app_folder_path();
// The base of the program's own read-only files: the executable's folder.
std::filesystem::path get_program_path();
// get_program_path() / "assets" / name.
std::filesystem::path get_asset_path(const std::string& name);
// What an element's "src" gets for a source named relative to the assets
// folder ("icons/X.svg"): that file's path. Empty, absolute and "?" texture
// names are kept as they are.
std::string get_asset_source(std::string_view src);

// Modal open-file dialogs on the calling thread; the callback runs once with
// (true, what was chosen) or (false, nothing) on cancel or failure.
void open_file_dialog(const std::function<void(bool, const std::filesystem::path&)>& callback);
void open_file_dialog_multiple(const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback);

// An SDL error box without a parent window.
void show_error_message_box(const char* title, const char* text);

} // namespace mavlenui
