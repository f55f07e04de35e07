#pragma once
// Choosing the game's ROM: the open-file dialog, the runtime's check and
// store, and the message that tells the user why a file was refused.
#include <mavlen/rom.h>

#include <functional>
#include <optional>
#include <string>

namespace mavlenui {

// What the user is told about a check result; none for an accepted ROM.
std::optional<std::string> rom_check_message(mavlen::RomCheckResult result, const std::string& game_id);

// Shows the dialog and checks the chosen file for the game; a refusal shows
// its message in an error box (and on standard output). The handler runs
// once: true when the ROM was accepted and stored, false otherwise
// (cancelled included).
void select_rom_file(const std::string& game_id, const std::function<void(bool)>& handler);

} // namespace mavlenui
