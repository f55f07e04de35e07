#pragma once
// Process-wide theme tables (colours, typography, sizes), the program's
// identity and the error message box. Written at start-up before the UI runs,
// read without a lock afterwards.
#include <cstdint>
#include <string>

namespace mavlenui {

struct Color {
    uint8_t r, g, b, a;
    bool operator==(const Color&) const = default;
};

namespace theme {

enum class color : uint32_t {
    Background1, Background2, Background3, BGOverlay, ModalOverlay, BGShadow, BGShadow2,
    Text, TextActive, TextDim, TextInactive, TextA5, TextA20, TextA30, TextA50, TextA80,
    Primary, PrimaryL, PrimaryD, PrimaryA5, PrimaryA20, PrimaryA30, PrimaryA50, PrimaryA80,
    Secondary, SecondaryL, SecondaryD, SecondaryA5, SecondaryA20, SecondaryA30, SecondaryA50, SecondaryA80,
    Warning, WarningL, WarningD, WarningA5, WarningA20, WarningA30, WarningA50, WarningA80,
    Danger, DangerL, DangerD, DangerA5, DangerA20, DangerA30, DangerA50, DangerA80,
    Success, SuccessL, SuccessD, SuccessA5, SuccessA20, SuccessA30, SuccessA50, SuccessA80,
    Border, BorderSoft, BorderHard, BorderSolid,
    Elevated, ElevatedSoft, ElevatedBorder, ElevatedBorderHard,
    Transparent,
    A, AL, AD, AA5, AA20, AA30, AA50, AA80,
    White, WhiteA5, WhiteA20, WhiteA30, WhiteA50, WhiteA80,
    BW05, BW10, BW25, BW50, BW75, BW90,
    Player1, Player2, Player3, Player4, Player5, Player6, Player7, Player8,
    size
};
constexpr uint32_t color_count = uint32_t(color::size);
static_assert(color_count == 93);

struct Typography {
    float font_size;
    float line_height;
    float letter_spacing;
    uint32_t font_weight;
    uint32_t font_style; // 0 normal
};
static_assert(sizeof(Typography) == 20);
constexpr uint32_t typography_count = 8;

void set_theme_color(color index, const Color& value);
const Color& get_theme_color(color index);
const char* get_theme_color_name(color index);
inline const char* get_theme_color_name(uint32_t index) { return get_theme_color_name(color(index)); }

void set_typography(uint32_t index, float size, float letter_spacing_factor, uint32_t weight, uint32_t style);
const Typography& get_typography(uint32_t index);

extern float border_radius_small;
extern float border_radius_medium;
extern float border_radius_large;
extern float border_width;
void set_border_radius_small(float value);
void set_border_radius_medium(float value);
void set_border_radius_large(float value);
void set_border_width(float value);

} // namespace theme

namespace programconfig {
void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
const std::string& get_program_name();
const std::string& get_program_id();
} // namespace programconfig

// Error box with the program name as title; also prints "[ERROR] <message>".
// Blocks the calling thread until the user closes it.
void message_box(const char* message);

} // namespace mavlenui
