// The "mavlen-color" element: inline text in a theme colour picked by a bare
// attribute; the last variant attribute processed wins.
#include "mavlenui/color_parser.h"
#include "mavlenui/element_color.h"
#include "mavlenui/theme.h"
#include "ui_engine_fixture.h"

namespace {

// Loads small documents containing the custom tag and reads the computed style of the resulting
// element. SetUp registers the element type before a document is loaded, because the parser
// chooses the class for a tag while it reads the markup. Expected colours come from the theme
// table, so the tests hold for other theme values too.
class ElementColorTest : public ui_test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        mavlenui::register_element_color();
        mavlenui::install_color_parser_hack();
    }
};

TEST_F(ElementColorTest, AttributesPickThemeColours) {
    using mavlenui::theme::color;
    // Order decides: "primary danger" gives Danger and "danger primary" gives Primary. An
    // attribute that names no variant does not reset the choice, and the last row shows that the
    // tag may be in upper case.
    const struct {
        const char* markup;
        color want;
    } cases[] = {
        {"<mavlen-color id='x' primary>On</mavlen-color>", color::Primary},
        {"<mavlen-color id='x' secondary='no'>On</mavlen-color>", color::Secondary}, // the value is not read
        {"<mavlen-color id='x' warning>On</mavlen-color>", color::Warning},
        {"<mavlen-color id='x' success>On</mavlen-color>", color::Success},
        {"<mavlen-color id='x' primary danger>On</mavlen-color>", color::Danger},
        {"<mavlen-color id='x' danger primary>On</mavlen-color>", color::Primary},
        {"<MAVLEN-COLOR id='x' danger unknown>On</MAVLEN-COLOR>", color::Danger},
    };
    for (const auto& c : cases) {
        Rml::ElementDocument* doc = Load(std::string("<rml><body>") + c.markup + "</body></rml>");
        ASSERT_NE(doc, nullptr);
        Rml::Element* e = doc->GetElementById("x");
        // An unregistered tag would still produce a generic element, so the class is checked
        // before its style is trusted.
        ASSERT_NE(dynamic_cast<mavlenui::ElementColor*>(e), nullptr) << c.markup;
        const mavlenui::Color& t = mavlenui::theme::get_theme_color(c.want);
        EXPECT_EQ(e->GetComputedValues().color(), Rml::Colourb(t.r, t.g, t.b, t.a)) << c.markup;
        EXPECT_EQ(e->GetComputedValues().display(), Rml::Style::Display::Inline) << c.markup;
        // Close() only queues the document; the update that follows removes it, so the next row
        // starts without this one.
        doc->Close();
        context->Update();
    }
}

TEST_F(ElementColorTest, OtherAttributesLeaveTheColour) {
    Rml::ElementDocument* doc =
        Load("<rml><head><style>body { color: #102030; }</style></head><body><mavlen-color id='x' bold>a"
             "</mavlen-color></body></rml>");
    ASSERT_NE(doc, nullptr);
    // "bold" picks no colour, so the element inherits the body's: 0x10, 0x20, 0x30 are 16, 32, 48.
    EXPECT_EQ(doc->GetElementById("x")->GetComputedValues().color(), Rml::Colourb(16, 32, 48, 255));
}

} // namespace
