/*
 * Lets the user pick a ROM file and reports the outcome. The path from the dialog goes to
 * mavlen::select_rom, whose result is either success or turned into text for a message box. The
 * handler receives true only for rom_ok.
 */
#include "mavlenui/rom_selection.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/theme.h"

namespace mavlenui {

// An empty optional means there is nothing to show; game_id matters only for rom_not_stored, where
// it selects the path named in the text.
std::optional<std::string> rom_check_message(mavlen::RomCheckResult result, const std::string& game_id) {
    using R = mavlen::RomCheckResult;
    switch (result) {
    case R::rom_ok:
        return std::nullopt;
    case R::rom_unreadable:
        return "Failed to open ROM file.";
    case R::rom_not_n64:
        return "This is not a valid ROM file.";
    case R::rom_other_game:
        return "This ROM is not the correct game.";
    case R::rom_game_unsupported:
        return "This game isn't supported yet.";
    case R::rom_wrong_version:
        return "This ROM is the correct game, but the wrong version.\n"
               "This project requires the NTSC-U N64 version of the game.";
    case R::rom_game_unknown:
        return "An unknown error has occurred.";
    case R::rom_not_stored: {
        // The check passed but nothing was kept: the user must know, or the
        // option stays "Load ROM" with no reason given.
        const std::u8string path = mavlen::get_stored_rom_path(game_id).u8string();
        // A u8string holds char8_t, which does not convert to std::string, so the bytes are copied
        // one by one and stay UTF-8.
        return "This ROM is correct, but it could not be saved as\n" + std::string(path.begin(), path.end());
    }
    }
    return std::nullopt;
}

void select_rom_file(const std::string& game_id, const std::function<void(bool)>& handler) {
    open_file_dialog([&](bool success, const std::filesystem::path& path) {
        if (!success) {
            handler(false);
            return;
        }
        const mavlen::RomCheckResult result = mavlen::select_rom(path, game_id);
        if (result == mavlen::RomCheckResult::rom_ok) {
            handler(true);
            return;
        }
        if (std::optional<std::string> text = rom_check_message(result, game_id))
            message_box(text->c_str());
        // Runs even when no text was found, so each path through the callback calls the handler
        // once.
        handler(false);
    });
}

} // namespace mavlenui
