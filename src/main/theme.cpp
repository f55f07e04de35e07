/*
 * Holds the port's colours, corner radii and text styles as constant tables and hands them to the
 * UI library through its theme setters. apply_theme is the one entry point: it walks the solid
 * colours, then expands each alpha family into five theme entries, then sets radii and typography.
 * Nothing is kept here between calls, so a look is changed by editing the tables.
 */
#include "port/theme.h"

#include "mavlenui/theme.h"

#include <cstdint>

namespace port {
namespace {

using mavlenui::Color;
using mavlenui::theme::color;

// Pairs a theme slot with its RGBA value; rows carry their own index, so their order in the table
// does not matter.
struct ColorRow {
    color index;
    Color value;
};

// The solid colours; each "A" family below derives its alpha steps from one of them.
constexpr ColorRow solid_colors[] = {
    {color::Background1, {0x0A, 0x0A, 0x0B, 0xFF}}, {color::Background2, {0x13, 0x14, 0x15, 0xFF}},
    {color::Background3, {0x1B, 0x1B, 0x1D, 0xFF}}, {color::BGOverlay, {0xC7, 0xC8, 0xCC, 0x1A}},
    {color::ModalOverlay, {0x0A, 0x0A, 0x0B, 0xF2}}, {color::BGShadow, {0x00, 0x00, 0x00, 0x59}},
    {color::BGShadow2, {0x0A, 0x0A, 0x0B, 0xB8}},   {color::Text, {0xF2, 0xF2, 0xF2, 0xFF}},
    {color::TextActive, {0xF5, 0xF5, 0xF5, 0xFF}},  {color::TextDim, {0xCC, 0xCC, 0xCC, 0xFF}},
    {color::TextInactive, {0xFF, 0xFF, 0xFF, 0x99}}, {color::Primary, {0x1D, 0x5D, 0xE2, 0xFF}},
    {color::PrimaryL, {0xA7, 0xBF, 0xF1, 0xFF}},    {color::PrimaryD, {0x00, 0x26, 0x75, 0xFF}},
    {color::Secondary, {0xF7, 0x9E, 0x08, 0xFF}},   {color::SecondaryL, {0xFF, 0xD7, 0x94, 0xFF}},
    {color::SecondaryD, {0xE0, 0x8D, 0x00, 0xFF}},  {color::Warning, {0xFF, 0xFE, 0x00, 0xFF}},
    {color::WarningL, {0xFF, 0xFE, 0x8F, 0xFF}},    {color::WarningD, {0xC5, 0xA3, 0x02, 0xFF}},
    {color::Danger, {0xFF, 0x35, 0x1F, 0xFF}},      {color::DangerL, {0xFF, 0x95, 0x8A, 0xFF}},
    {color::DangerD, {0xA3, 0x10, 0x00, 0xFF}},     {color::Success, {0x28, 0xEE, 0x20, 0xFF}},
    {color::SuccessL, {0x9B, 0xF7, 0x97, 0xFF}},    {color::SuccessD, {0x12, 0x9D, 0x0C, 0xFF}},
    {color::Border, {0xFF, 0xFF, 0xFF, 0x33}},      {color::BorderSoft, {0xFF, 0xFF, 0xFF, 0x1A}},
    {color::BorderHard, {0xFF, 0xFF, 0xFF, 0x4D}},  {color::BorderSolid, {0xFF, 0xFF, 0xFF, 0x99}},
    {color::Transparent, {0x00, 0x00, 0x00, 0x00}}, {color::A, {0x33, 0x33, 0xFF, 0xFF}},
    {color::AL, {0xB2, 0xB2, 0xFF, 0xFF}},          {color::AD, {0x20, 0x20, 0xAC, 0xFF}},
    {color::White, {0xFF, 0xFF, 0xFF, 0xFF}},       {color::BW05, {0x0D, 0x0D, 0x0D, 0xFF}},
    {color::BW10, {0x1A, 0x1A, 0x1A, 0xFF}},        {color::BW25, {0x40, 0x40, 0x40, 0xFF}},
    {color::BW50, {0x80, 0x80, 0x80, 0xFF}},        {color::BW75, {0xBF, 0xBF, 0xBF, 0xFF}},
    {color::BW90, {0xE5, 0xE5, 0xE5, 0xFF}},
};

// Five entries from `first` on: the base colour at 5, 20, 30, 50 and 80 percent.
struct AlphaFamily {
    // The four enum entries after this one must be the same colour's other steps, in ascending
    // order, since apply_theme reaches them by adding 1 to 4.
    color first;
    std::uint8_t r, g, b;
};
// The RGB values are repeated by hand from solid_colors: a change to Primary there leaves
// PrimaryA5 and its followers as they were until this row changes too.
constexpr AlphaFamily alpha_families[] = {
    {color::TextA5, 0xF2, 0xF2, 0xF2},      {color::PrimaryA5, 0x1D, 0x5D, 0xE2},
    {color::SecondaryA5, 0xF7, 0x9E, 0x08}, {color::WarningA5, 0xFF, 0xFE, 0x00},
    {color::DangerA5, 0xFF, 0x35, 0x1F},    {color::SuccessA5, 0x28, 0xEE, 0x20},
    {color::AA5, 0x33, 0x33, 0xFF},         {color::WhiteA5, 0xFF, 0xFF, 0xFF},
};
// Shares of 255, rounded up at the halves: 30 percent is 76.5, stored as 0x4D = 77.
constexpr std::uint8_t alpha_steps[5] = {0x0D, 0x33, 0x4D, 0x80, 0xCC};

// One text style; its position in the table is the index passed to set_typography.
struct TypographyRow {
    float size, letter_spacing_factor;
    std::uint32_t weight;
};
// Sized by the library's count: surplus rows fail to compile, while missing ones would be filled
// with zeros, giving a text size of 0.
constexpr TypographyRow typography[mavlenui::theme::typography_count] = {
    {68, 0.01f, 700}, {52, 0.01f, 700}, {36, 0.01f, 700}, {36, 0.05f, 500},
    {28, 0.05f, 500}, {20, 0.07f, 500}, {18, 0.07f, 400}, {20, 0.0f, 400},
};

} // namespace

// Passes the same values on every call. For the family starting at TextA5, i = 2 addresses the
// entry two places on and gives it F2 F2 F2 with alpha 0x4D.
void apply_theme() {
    for (const ColorRow& row : solid_colors) mavlenui::theme::set_theme_color(row.index, row.value);
    for (const AlphaFamily& family : alpha_families)
        for (std::uint32_t i = 0; i < 5; ++i)
            mavlenui::theme::set_theme_color(color(std::uint32_t(family.first) + i),
                                             {family.r, family.g, family.b, alpha_steps[i]});
    mavlenui::theme::set_border_radius_small(12);
    mavlenui::theme::set_border_radius_medium(18);
    mavlenui::theme::set_border_radius_large(24);
    for (std::uint32_t i = 0; i < mavlenui::theme::typography_count; ++i)
        mavlenui::theme::set_typography(i, typography[i].size, typography[i].letter_spacing_factor,
                                        typography[i].weight, 0);
}

} // namespace port
