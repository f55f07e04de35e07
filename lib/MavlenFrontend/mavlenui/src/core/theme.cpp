/*
 * Holds the UI library's mutable global look and program identity, plus a helper that reports
 * errors. Colours and typography live in fixed tables that setters overwrite entry by entry and
 * getters expose by reference, while border sizes are plain variables. The program name and ID
 * start empty and must be set before their getters are called. message_box depends on that order
 * too, because it uses the program name as the title of the SDL error box.
 */
#include "mavlenui/theme.h"

#include <SDL.h>

#include <cstdio>
#include <stdexcept>

namespace mavlenui {
namespace theme {
namespace {

// Runs parallel to the colors table below: entry n here names entry n there, and both are indexed
// by the numeric value of the color enum. Adding, removing or moving a colour means changing the
// enum and both tables together. An initializer missing at the end would still compile and leave a
// null name.
const char* const color_names[color_count] = {
    "Background1", "Background2", "Background3", "BGOverlay", "ModalOverlay", "BGShadow", "BGShadow2",
    "Text", "TextActive", "TextDim", "TextInactive", "TextA5", "TextA20", "TextA30", "TextA50", "TextA80",
    "Primary", "PrimaryL", "PrimaryD", "PrimaryA5", "PrimaryA20", "PrimaryA30", "PrimaryA50", "PrimaryA80",
    "Secondary", "SecondaryL", "SecondaryD", "SecondaryA5", "SecondaryA20", "SecondaryA30", "SecondaryA50", "SecondaryA80",
    "Warning", "WarningL", "WarningD", "WarningA5", "WarningA20", "WarningA30", "WarningA50", "WarningA80",
    "Danger", "DangerL", "DangerD", "DangerA5", "DangerA20", "DangerA30", "DangerA50", "DangerA80",
    "Success", "SuccessL", "SuccessD", "SuccessA5", "SuccessA20", "SuccessA30", "SuccessA50", "SuccessA80",
    "Border", "BorderSoft", "BorderHard", "BorderSolid",
    "Elevated", "ElevatedSoft", "ElevatedBorder", "ElevatedBorderHard",
    "Transparent",
    "A", "AL", "AD", "AA5", "AA20", "AA30", "AA50", "AA80",
    "White", "WhiteA5", "WhiteA20", "WhiteA30", "WhiteA50", "WhiteA80",
    "BW05", "BW10", "BW25", "BW50", "BW75", "BW90",
    "Player1", "Player2", "Player3", "Player4", "Player5", "Player6", "Player7", "Player8",
};

// Default values, which set_theme_color can replace at run time. The A5 to A80 entries repeat
// their base colour with the fourth component scaled from 255: 5% gives 13, 20% gives 51, 30%
// gives 77, 50% gives 128 and 80% gives 204. They are stored separately, so changing Primary
// leaves PrimaryA5 and its siblings as they were.
Color colors[color_count] = {
    {2, 7, 18, 255}, {7, 15, 34, 255}, {18, 24, 38, 255}, {182, 194, 221, 26}, {2, 7, 18, 229},
    {0, 0, 0, 89}, {2, 7, 18, 184},
    {242, 242, 242, 255}, {245, 245, 245, 255}, {204, 204, 204, 255}, {255, 255, 255, 153},
    {242, 242, 242, 13}, {242, 242, 242, 51}, {242, 242, 242, 77}, {242, 242, 242, 128}, {242, 242, 242, 204},
    {29, 93, 226, 255}, {167, 191, 241, 255}, {0, 38, 117, 255},
    {29, 93, 226, 13}, {29, 93, 226, 51}, {29, 93, 226, 77}, {29, 93, 226, 128}, {29, 93, 226, 204},
    {247, 158, 8, 255}, {255, 215, 148, 255}, {224, 141, 0, 255},
    {247, 158, 8, 13}, {247, 158, 8, 51}, {247, 158, 8, 77}, {247, 158, 8, 128}, {247, 158, 8, 204},
    {255, 254, 0, 255}, {255, 254, 143, 255}, {197, 163, 2, 255},
    {255, 254, 0, 13}, {255, 254, 0, 51}, {255, 254, 0, 77}, {255, 254, 0, 128}, {255, 254, 0, 204},
    {255, 53, 31, 255}, {255, 149, 138, 255}, {163, 16, 0, 255},
    {255, 53, 31, 13}, {255, 53, 31, 51}, {255, 53, 31, 77}, {255, 53, 31, 128}, {255, 53, 31, 204},
    {40, 238, 32, 255}, {155, 247, 151, 255}, {18, 157, 12, 255},
    {40, 238, 32, 13}, {40, 238, 32, 51}, {40, 238, 32, 77}, {40, 238, 32, 128}, {40, 238, 32, 204},
    {255, 255, 255, 51}, {255, 255, 255, 26}, {255, 255, 255, 77}, {255, 255, 255, 153},
    {182, 194, 221, 26}, {182, 194, 221, 13}, {182, 194, 221, 204}, {182, 194, 221, 255},
    {0, 0, 0, 0},
    {51, 51, 255, 255}, {178, 178, 255, 255}, {32, 32, 172, 255},
    {51, 51, 255, 13}, {51, 51, 255, 51}, {51, 51, 255, 77}, {51, 51, 255, 128}, {51, 51, 255, 204},
    {255, 255, 255, 255}, {255, 255, 255, 13}, {255, 255, 255, 51}, {255, 255, 255, 77},
    {255, 255, 255, 128}, {255, 255, 255, 204},
    {13, 13, 13, 255}, {26, 26, 26, 255}, {64, 64, 64, 255}, {128, 128, 128, 255},
    {191, 191, 191, 255}, {229, 229, 229, 255},
    {0, 185, 253, 255}, {253, 76, 0, 255}, {253, 194, 0, 255}, {147, 253, 0, 255},
    {0, 253, 164, 255}, {253, 0, 189, 255}, {140, 74, 255, 255}, {255, 186, 118, 255},
};

// The third value is letter spacing in absolute units, already multiplied by the size: 68 * 0.07 =
// 4.76 in the first entry, 20 * 0.14 = 2.8 in the sixth.
Typography typography[typography_count] = {
    {68, 68, 4.76f, 700, 0}, {52, 52, 3.64f, 700, 0}, {36, 36, 2.52f, 700, 0}, {36, 36, 3.96f, 700, 0},
    {28, 28, 3.08f, 700, 0}, {20, 20, 2.8f, 700, 0}, {18, 18, 2.52f, 400, 0}, {20, 20, 0, 400, 0},
};

} // namespace

// Defined outside the unnamed namespace, so unlike the tables these have external linkage.
float border_radius_small = 8.0f;
float border_radius_medium = 12.0f;
float border_radius_large = 16.0f;
float border_width = 1.1f;

void set_theme_color(color index, const Color& value) { colors[uint32_t(index)] = value; }
// Returns a reference into the table, so a later set_theme_color on the same index shows through
// it.
const Color& get_theme_color(color index) { return colors[uint32_t(index)]; }
const char* get_theme_color_name(color index) { return color_names[uint32_t(index)]; }

void set_typography(uint32_t index, float size, float letter_spacing_factor, uint32_t weight, uint32_t style) {
    typography[index] = Typography{size, size, size * letter_spacing_factor, weight, style};
}
const Typography& get_typography(uint32_t index) { return typography[index]; }

void set_border_radius_small(float value) { border_radius_small = value; }
void set_border_radius_medium(float value) { border_radius_medium = value; }
void set_border_radius_large(float value) { border_radius_large = value; }
void set_border_width(float value) { border_width = value; }

} // namespace theme

namespace programconfig {
namespace {
std::string program_name;
std::string program_id;
} // namespace

void set_program_name(const std::string& name) { program_name = name; }
void set_program_id(const std::string& id) { program_id = id; }

// An empty string is the "not set" marker, so setting an empty name counts as never having set
// one.
const std::string& get_program_name() {
    if (program_name.empty())
        throw std::runtime_error(
            "Program name has not been set. Run mavlenui::programconfig::set_program_name(...) first.");
    return program_name;
}

const std::string& get_program_id() {
    if (program_id.empty())
        throw std::runtime_error(
            "Program ID has not been set. Run mavlenui::programconfig::set_program_id(...) first.");
    return program_id;
}
} // namespace programconfig

// Logged before the box is shown: the box blocks until it is dismissed, and
// where it cannot open at all the log is the only trace.
void message_box(const char* message) {
    std::printf("[ERROR] %s\n", message);
    // Stdout may be buffered, and without the flush the line could sit in the buffer for as long
    // as the box blocks.
    std::fflush(stdout);
    // get_program_name throws if no name was set; by then the message has already been logged.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, programconfig::get_program_name().c_str(), message, nullptr);
}

} // namespace mavlenui
