/*
 * Answers where the program keeps its data and assets, and wraps the platform's file dialogs and
 * SDL's error box for the UI. Strings become paths by way of std::u8string, so they are read as
 * UTF-8 and not in the system's narrow encoding. Both dialog helpers run their callback before
 * they return, with false and an empty result for any outcome but Okay.
 */
#include "mavlenui/app_paths.h"

#include "mavlenui/theme.h"

#include <platform/file_dialog.h>
#include <platform/paths.h>

#include <SDL.h>

namespace mavlenui {

std::filesystem::path get_app_folder_path() {
    // The throwing forms: errors other than "not found" reach the caller.
    if (std::filesystem::exists("portable.txt"))
        return std::filesystem::current_path();
    std::filesystem::path data = platform::local_app_data_folder();
    // An empty folder has to stop here: joining the id to it would give a path relative to the
    // working directory.
    if (data.empty())
        return {};
    const std::string& id = programconfig::get_program_id();
    return data / std::filesystem::path(std::u8string(id.begin(), id.end()));
}

std::filesystem::path get_program_path() { return platform::executable_folder(); }

std::filesystem::path get_asset_path(const std::string& name) {
    return get_program_path() / "assets" / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string get_asset_source(std::string_view src) {
    // Sources starting with '?' or '/' pass through unchanged; "a/b.svg" becomes the program
    // folder followed by assets/a/b.svg.
    if (src.empty() || src.front() == '?' || src.front() == '/')
        return std::string(src);
    const std::u8string path = get_asset_path(std::string(src)).u8string();
    return std::string(path.begin(), path.end());
}

void open_file_dialog(const std::function<void(bool, const std::filesystem::path&)>& callback) {
    std::filesystem::path chosen;
    if (platform::open_file_dialog(chosen) == platform::DialogResult::Okay)
        callback(true, chosen);
    else
        callback(false, {});
}

void open_file_dialog_multiple(const std::function<void(bool, const std::list<std::filesystem::path>&)>& callback) {
    std::vector<std::filesystem::path> chosen;
    if (platform::open_files_dialog(chosen) == platform::DialogResult::Okay)
        callback(true, std::list<std::filesystem::path>(chosen.begin(), chosen.end()));
    else
        callback(false, {});
}

void show_error_message_box(const char* title, const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

} // namespace mavlenui
