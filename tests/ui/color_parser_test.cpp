// The UI colour parser: the documented forms, hex and CSS names against the
// webcolors package, theme names, and its use by every colour property.
#include "mavlenui/color_parser.h"
#include "mavlenui/theme.h"
#include "ui_engine_fixture.h"

#include "color_cases.h"

#include <RmlUi/Core/StyleSheetSpecification.h>

using mavlenui::PropertyParserColorHack;

namespace {

// Feeds colour text to the parser that RmlUi has registered as "color" and compares the verdict
// and the four channels with known values. SetUp installs the parser once the engine is up, and
// the tests then go through parse(), except the last one, which loads a document so that its
// stylesheet reaches the parser. Theme colours are shared state that outlives a test, and the
// parser works from the table it took when installed, so a test that changes a theme colour has to
// install again to see it and again to undo it.
class ColorParserTest : public ui_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        mavlenui::install_color_parser_hack();
    }
    // Looks the parser up by name on each call, so a reinstall takes effect at once. The colour is
    // written only on success; after a failure the caller's value is unchanged and must not be
    // compared.
    static bool parse(const std::string& text, Rml::Colourb& c) {
        Rml::Property p;
        bool ok = Rml::StyleSheetSpecification::GetParser("color")->ParseValue(p, text, {});
        if (ok) {
            EXPECT_EQ(p.unit, Rml::Unit::COLOUR);
            c = p.Get<Rml::Colourb>();
        }
        return ok;
    }
};

// Short hex doubles each digit: F0C gives FF, 00, CC, that is 255, 0, 204, and a fourth digit 8
// gives 0x88 = 136. Percentages and alpha are cut, not rounded: 10% of 255 is 25.5 and becomes 25,
// alpha 0.5 is 127.5 and becomes 127. Channels outside 0 to 255 are clamped, so 300 becomes 255
// and -5 becomes 0.
TEST_F(ColorParserTest, DocumentedForms) {
    struct Case {
        const char* text;
        bool ok;
        Rml::Colourb want;
    } cases[] = {
        {"#F0C", true, {255, 0, 204, 255}},
        {"#f0c8", true, {255, 0, 204, 136}},
        {"#12345", false, {}},
        {"#12345g", false, {}},
        {"#", false, {}},
        {"", false, {}},
        {"rgb(10%, 300, -5)", true, {25, 255, 0, 255}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0, 50%)", true, {255, 0, 0, 127}},
        {"rgba(255, 0, 0)", false, {}},
        {"rgb(1, 2, 3, 4)", false, {}},
        {"RGB(1, 2, 3)", false, {}},
        {"rgb 1, 2, 3", false, {}},
        {"rgb(1, 2, 3", true, {1, 2, 3, 255}},      // no ")": values run to the end
        {"rgb(x, 7abc, +9)", true, {0, 7, 9, 255}}, // read as atoi reads them
        {"rgba(1, 2, 3, 2)", true, {1, 2, 3, 255}}, // alpha clamped
        {"rgba(1, 2, 3, -1)", true, {1, 2, 3, 0}},
        {"rgb(99999999999999999999, 1e40%, 1)", true, {255, 255, 1, 255}}, // saturates, no overflow
        {"hsl(0, 100%, 50%)", false, {}},
    };
    for (const Case& c : cases) {
        Rml::Colourb got;
        bool ok = parse(c.text, got);
        EXPECT_EQ(ok, c.ok) << c.text;
        // Compared only when both verdicts are success, so a wrong verdict is reported once and
        // not again as a wrong colour.
        if (ok && c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
}

TEST_F(ColorParserTest, HexAndCssNamesAgreeWithWebcolors) {
    for (const ColorCase& c : color_cases) {
        Rml::Colourb got;
        bool ok = parse(c.text, got);
        // The quotes around the text make blanks and an empty string visible in a failure.
        ASSERT_EQ(ok, c.ok) << "'" << c.text << "'";
        if (ok) {
            EXPECT_EQ(got, Rml::Colourb(Rml::byte(c.r), Rml::byte(c.g), Rml::byte(c.b), Rml::byte(c.a)))
                << c.text;
        }
    }
}

TEST_F(ColorParserTest, ThemeNamesInAnyCase) {
    for (uint32_t i = 0; i < mavlenui::theme::color_count; ++i) {
        std::string name = mavlenui::theme::get_theme_color_name(i);
        const mavlenui::Color& t = mavlenui::theme::get_theme_color(mavlenui::theme::color(i));
        Rml::Colourb want(t.r, t.g, t.b, t.a);
        std::string lower, upper;
        for (char ch : name) {
            lower += char(std::tolower(ch));
            upper += char(std::toupper(ch));
        }
        for (const std::string& text : {name, lower, upper}) {
            Rml::Colourb got;
            ASSERT_TRUE(parse(text, got)) << text;
            EXPECT_EQ(got, want) << text;
        }
    }
    // The loop takes its expected values from the theme table itself; this name is checked against
    // fixed numbers as well.
    Rml::Colourb got;
    ASSERT_TRUE(parse("primaryl", got));
    EXPECT_EQ(got, Rml::Colourb(167, 191, 241, 255));
}

// Theme names replace the basic ones, and the table is taken at installation.
TEST_F(ColorParserTest, ThemeWhiteOverridesCssWhiteUntilReinstalled) {
    using mavlenui::theme::color;
    // A copy, so the old value survives the change on the next line.
    const mavlenui::Color saved = mavlenui::theme::get_theme_color(color::White);
    mavlenui::theme::set_theme_color(color::White, {250, 240, 230, 200});
    Rml::Colourb got;
    ASSERT_TRUE(parse("white", got));
    // The parser still uses the table from SetUp, so the changed theme colour does not show yet.
    EXPECT_EQ(got, Rml::Colourb(255, 255, 255, 255));
    mavlenui::install_color_parser_hack();
    ASSERT_TRUE(parse("White", got));
    EXPECT_EQ(got, Rml::Colourb(250, 240, 230, 200));
    // Both steps are needed to undo the change: the first resets the theme, the second makes the
    // parser take the reset table.
    mavlenui::theme::set_theme_color(color::White, saved);
    mavlenui::install_color_parser_hack();
}

// Every property defined with the "color" parser now takes theme names.
TEST_F(ColorParserTest, AllColourPropertiesUseIt) {
    Rml::ElementDocument* doc = Load(
        "<rml><head><style>div { color: primary; background-color: dangera50; border-top-color: #f0c8;"
        " image-color: rgba(255, 0, 0, 0.5); }</style></head><body><div id='d'/></body></rml>");
    ASSERT_NE(doc, nullptr);
    Rml::Element* d = doc->GetElementById("d");
    EXPECT_EQ(d->GetProperty<Rml::Colourb>("color"), Rml::Colourb(29, 93, 226, 255));
    // Alpha here is 128 from the theme's own entry, while the 0.5 in the rgba() form below is
    // computed and cut to 127.
    EXPECT_EQ(d->GetProperty<Rml::Colourb>("background-color"), Rml::Colourb(255, 53, 31, 128));
    EXPECT_EQ(d->GetProperty<Rml::Colourb>("border-top-color"), Rml::Colourb(255, 0, 204, 136));
    EXPECT_EQ(d->GetProperty<Rml::Colourb>("image-color"), Rml::Colourb(255, 0, 0, 127));
}

} // namespace
