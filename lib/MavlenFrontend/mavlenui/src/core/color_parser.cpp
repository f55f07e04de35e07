/*
 * Provides the "color" property parser for RmlUi, which knows the theme's colour names besides the
 * usual notations. ParseValue wraps ParseColor, which chooses by prefix: '#' for hex digits, "rgb"
 * for the functional forms, and otherwise a lookup in a process-wide name table. Constructing the
 * parser fills that table, so names resolve only after install_color_parser_hack has run. Input
 * that cannot be parsed returns false and leaves the output colour as it was.
 */
#include "mavlenui/color_parser.h"

#include "mavlenui/theme.h"

#include <RmlUi/Core/Property.h>
#include <RmlUi/Core/StringUtilities.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

namespace mavlenui {
namespace {

std::unordered_map<std::string, Rml::Colourb>& named_colors() {
    static std::unordered_map<std::string, Rml::Colourb> table;
    return table;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Rml::byte clamp_channel(float v) {
    if (!(v > 0.f)) // also NaN
        return 0;
    // The limits are tested before the cast because converting a float outside int's range is
    // undefined. Fractions are cut off, not rounded.
    if (v >= 255.f)
        return 255;
    return Rml::byte(int(v));
}

bool ends_with_percent(const std::string& s) { return !s.empty() && s.back() == '%'; }

Rml::byte parse_rgb_channel(const std::string& s) {
    if (ends_with_percent(s))
        return clamp_channel(std::strtof(s.substr(0, s.size() - 1).c_str(), nullptr) * 2.55f);
    // As atoi reads it, but saturating instead of overflowing.
    long v = std::strtol(s.c_str(), nullptr, 10);
    return Rml::byte(v < 0 ? 0 : v > 255 ? 255 : v);
}

Rml::byte parse_alpha(const std::string& s) {
    if (ends_with_percent(s))
        return clamp_channel(std::strtof(s.substr(0, s.size() - 1).c_str(), nullptr) * 2.55f);
    // A plain alpha is a fraction of 1, unlike the colour channels: "0.5" gives 127, and anything
    // from "1" up gives 255.
    return clamp_channel(float(std::strtod(s.c_str(), nullptr) * 255.0));
}

bool parse_hex(const std::string& v, Rml::Colourb& out) {
    // The digits after the '#'. ParseColor calls this only when that character is there, so the
    // subtraction cannot wrap.
    size_t n = v.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return false;
    int d[8];
    for (size_t i = 0; i < n; ++i)
        if ((d[i] = hex_digit(v[i + 1])) < 0)
            return false;
    Rml::byte c[4] = {0, 0, 0, 255};
    // Short forms double each digit, as 17 * 0xf = 0xff: "#f80" gives 255, 136, 0. With three or
    // six digits, alpha keeps its preset 255.
    if (n <= 4)
        for (size_t i = 0; i < n; ++i)
            c[i] = Rml::byte(d[i] * 17);
    else
        for (size_t i = 0; i < n / 2; ++i)
            c[i] = Rml::byte(d[2 * i] * 16 + d[2 * i + 1]);
    out = Rml::Colourb(c[0], c[1], c[2], c[3]);
    return true;
}

bool parse_rgb(const std::string& v, Rml::Colourb& out) {
    size_t open = v.find('(');
    if (open == std::string::npos)
        return false;
    size_t close = v.rfind(')');
    // A missing closing bracket is tolerated: the values then run to the end of the string.
    size_t end = (close == std::string::npos || close < open) ? v.size() : close;
    Rml::StringList values;
    Rml::StringUtilities::ExpandString(values, v.substr(open + 1, end - open - 1), ',');
    bool rgba = v.size() > 3 && v[3] == 'a';
    if (values.size() != (rgba ? 4u : 3u))
        return false;
    // Goes through parse_alpha like a written value: 255 * 255 is clamped to 255, which is opaque.
    if (!rgba)
        values.push_back("255");
    out = Rml::Colourb(parse_rgb_channel(values[0]), parse_rgb_channel(values[1]), parse_rgb_channel(values[2]),
                       parse_alpha(values[3]));
    return true;
}

// Only A to Z are changed, so the result does not depend on the locale.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

} // namespace

PropertyParserColorHack::PropertyParserColorHack() {
    static const struct {
        const char* name;
        Rml::Colourb colour;
    } css[] = {
        {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}}, {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},  {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},   {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},      {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},   {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},     {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
    };
    auto& table = named_colors();
    // The table outlives any one parser, so names left from an earlier installation are dropped
    // first.
    table.clear();
    for (const auto& c : css)
        table[c.name] = c.colour;
    // Theme names come last, so "white" and "transparent" take the theme's.
    for (uint32_t i = 0; i < theme::color_count; ++i) {
        const Color& t = theme::get_theme_color(theme::color(i));
        // Keys are stored in lower case because ParseColor lowers the value before its lookup.
        table[ascii_lower(theme::get_theme_color_name(i))] = Rml::Colourb(t.r, t.g, t.b, t.a);
    }
}

PropertyParserColorHack::~PropertyParserColorHack() = default;

bool PropertyParserColorHack::ParseColor(const Rml::String& value, Rml::Colourb& colour) {
    if (value.empty())
        return false;
    if (value[0] == '#')
        return parse_hex(value, colour);
    if (value.compare(0, 3, "rgb") == 0)
        return parse_rgb(value, colour);
    const auto& table = named_colors();
    auto it = table.find(ascii_lower(value));
    if (it == table.end())
        return false;
    colour = it->second;
    return true;
}

bool PropertyParserColorHack::ParseValue(Rml::Property& property, const Rml::String& value,
                                         const Rml::ParameterMap&) const {
    Rml::Colourb colour;
    if (!ParseColor(value, colour))
        return false;
    property.value = Rml::Variant(colour);
    property.unit = Rml::Unit::COLOUR;
    return true;
}

void install_color_parser_hack() {
    // One process-wide parser; each installation refreshes the table from the
    // theme as it is at UI start-up.
    static std::unique_ptr<PropertyParserColorHack> parser;
    // The new parser is built, and the table refilled, before the old one is destroyed; the
    // defaulted destructor does not touch the table. The static owner keeps the registered pointer
    // valid afterwards.
    parser = std::make_unique<PropertyParserColorHack>();
    Rml::StyleSheetSpecification::RegisterParser("color", parser.get());
}

} // namespace mavlenui
