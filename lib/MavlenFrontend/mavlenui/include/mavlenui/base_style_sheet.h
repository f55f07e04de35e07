#pragma once
// The style sheet every UI document gets: a body rule from the theme's body
// typography and the primary font, fixed form-control and scrollbar rules,
// then the UI's style-sheet file. Given to each document as it loads.
#include <filesystem>
#include <string>
#include <vector>

namespace mavlenui {

// Font registration (process globals, set before the UI starts).
void register_primary_font(const std::string& file, const std::string& family);
void register_extra_font(const std::string& file);
const std::string& get_primary_font_file();
const std::string& get_primary_font_family();
const std::vector<std::string>& get_extra_font_files();

// Built on first use and kept: later theme changes do not alter it.
const std::string& get_base_rcss();

// Builds the base container from the base text and the file, and registers
// the document plugin. A file that cannot be read or parsed is reported and
// treated as empty.
void load_base_style_sheet(const std::filesystem::path& path);

} // namespace mavlenui
