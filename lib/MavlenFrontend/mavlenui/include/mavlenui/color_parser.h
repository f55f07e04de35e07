#pragma once
// The UI's colour parser: "#" hex, rgb()/rgba() with a fractional alpha, basic
// CSS names and the theme's colour names, lower-cased. Installed under the
// engine's parser name "color", so every property defined with that parser
// ("color", "background-color", the border colours, ...) parses with it.
#include <RmlUi/Core/PropertyParser.h>
#include <RmlUi/Core/Types.h>

namespace mavlenui {

class PropertyParserColorHack : public Rml::PropertyParser {
public:
    // Fills the process's named-colour table from the current theme.
    PropertyParserColorHack();
    ~PropertyParserColorHack() override;
    bool ParseValue(Rml::Property& property, const Rml::String& value,
                    const Rml::ParameterMap& parameters) const override;

    static bool ParseColor(const Rml::String& value, Rml::Colourb& colour);
};

// Registers the parser under "color"; call after Rml::Initialise and after
// the theme colours are set. The parser lives until the process exits.
void install_color_parser_hack();

} // namespace mavlenui
