// Element styles: every keyword setter's stored index named through the
// engine's own property definitions, and the documented edge cases.
#include "mavlenui/style.h"
#include "ui_engine_fixture.h"

#include <RmlUi/Core/PropertyDefinition.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

#include <functional>
#include <vector>

using namespace mavlenui;
using Id = Rml::PropertyId;

namespace {

// Checks what Style setters leave in an element's property map. A test calls setters on the
// fixture's `style`, then reads the map back with `get` for exact values or `keyword_name` for
// keyword properties. The latter turns the stored index into text through RmlUi's own definitions,
// so an index that does not follow the engine's keyword order shows up as a wrong name. The two
// table tests build a new style before each case, while the others mostly keep changing one
// object, so the order of their calls matters.
class StyleTest : public ui_test::EngineTest {
protected:
    // A new fixture is built for each test, so every test starts from an empty style.
    Style style{ResourceId(7)};

    // Null means the property is absent from the map, which the clearing tests rely on. The
    // pointer leads into the style's own map, so read it before the next setter or reset.
    const Rml::Property* get(Id id) {
        auto it = style.get_properties().find(id);
        return it == style.get_properties().end() ? nullptr : &it->second;
    }
    // The keyword's name as the engine's definition of the property lists it.
    std::string keyword_name(Id id) {
        // Each way to fail returns its own bracketed text, so a failed comparison prints the
        // reason in place of a keyword.
        const Rml::Property* p = get(id);
        if (!p)
            return "<unset>";
        // The stored integer is a keyword index only under the KEYWORD unit, so the unit is
        // checked before the value is read as an int.
        if (p->unit != Rml::Unit::KEYWORD)
            return "<not a keyword>";
        const Rml::PropertyDefinition* def = Rml::StyleSheetSpecification::GetProperty(id);
        const Rml::String* name = def ? def->GetKeywordName(p->Get<int>()) : nullptr;
        return name ? *name : "<no such keyword>";
    }
};

// Each row: the setter on a raw 32-bit value, the properties it sets, and the
// keyword expected for values 0, 1, ...; "" means nothing is set. The values
// past the list, and 0xFFFFFFFF (unsigned: out of range), get `other`.
struct KeywordCase {
    const char* name;
    // Takes a raw integer so that a row can also pass values outside the enum, such as
    // Position(4).
    std::function<void(Style&, uint32_t)> set;
    // Also fixes how many properties the setter may write: overflow has to set both axes and
    // nothing else.
    std::vector<Id> ids;
    // The position in the list is the enum's numeric value, so the order is part of what is
    // tested: overflow value 2 must give "auto".
    std::vector<const char*> keywords;
    const char* other;
};

TEST_F(StyleTest, KeywordSettersMatchEngineDefinitions) {
    // The last two rows adapt their argument. focusable treats every nonzero value as true, so
    // values past its list expect "auto". font-weight turns 0 into 400, 1 into 700 and the rest
    // into 0x30000 | 400, which must still be stored as "normal".
    const KeywordCase cases[] = {
        {"display", [](Style& s, uint32_t v) { s.set_display(Display(v)); }, {Id::Display},
         {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table", "inline-table",
          "table-row", "table-row-group", "table-column", "table-column-group", "table-cell"},
         "block"},
        {"position", [](Style& s, uint32_t v) { s.set_position(Position(v)); }, {Id::Position},
         {"absolute", "relative"}, ""},
        {"visibility", [](Style& s, uint32_t v) { s.set_visibility(Visibility(v)); }, {Id::Visibility},
         {"visible", "hidden"}, ""},
        {"justify", [](Style& s, uint32_t v) { s.set_justify_content(JustifyContent(v)); }, {Id::JustifyContent},
         {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"}, "flex-start"},
        {"align", [](Style& s, uint32_t v) { s.set_align_items(AlignItems(v)); }, {Id::AlignItems},
         {"flex-start", "flex-end", "center", "baseline", "stretch"}, "flex-start"},
        {"flex-direction", [](Style& s, uint32_t v) { s.set_flex_direction(FlexDirection(v)); },
         {Id::FlexDirection}, {"row", "column", "row-reverse", "column-reverse"}, ""},
        {"flex-wrap", [](Style& s, uint32_t v) { s.set_flex_wrap(FlexWrap(v)); }, {Id::FlexWrap},
         {"nowrap", "wrap", "wrap-reverse"}, ""},
        {"overflow", [](Style& s, uint32_t v) { s.set_overflow(Overflow(v)); }, {Id::OverflowX, Id::OverflowY},
         {"visible", "hidden", "auto", "scroll"}, "visible"},
        {"overflow-x", [](Style& s, uint32_t v) { s.set_overflow_x(Overflow(v)); }, {Id::OverflowX},
         {"visible", "hidden", "auto", "scroll"}, "visible"},
        {"overflow-y", [](Style& s, uint32_t v) { s.set_overflow_y(Overflow(v)); }, {Id::OverflowY},
         {"visible", "hidden", "auto", "scroll"}, "visible"},
        {"font-style", [](Style& s, uint32_t v) { s.set_font_style(FontStyle(v)); }, {Id::FontStyle},
         {"normal", "italic"}, ""},
        {"text-align", [](Style& s, uint32_t v) { s.set_text_align(TextAlign(v)); }, {Id::TextAlign},
         {"left", "right", "center", "justify"}, "left"},
        {"white-space", [](Style& s, uint32_t v) { s.set_white_space(WhiteSpace(v)); }, {Id::WhiteSpace},
         {"normal", "pre", "nowrap", "pre-wrap", "pre-line"}, "normal"},
        {"text-transform", [](Style& s, uint32_t v) { s.set_text_transform(TextTransform(v)); },
         {Id::TextTransform}, {"none", "capitalize", "uppercase", "lowercase"}, "none"},
        {"drag", [](Style& s, uint32_t v) { s.set_drag(Drag(v)); }, {Id::Drag},
         {"none", "drag", "drag-drop", "block", "clone"}, "none"},
        {"tab-index", [](Style& s, uint32_t v) { s.set_tab_index(TabIndex(v)); }, {Id::TabIndex},
         {"none", "auto"}, "none"},
        {"pointer-events", [](Style& s, uint32_t v) { s.set_pointer_events(PointerEvents(v)); },
         {Id::PointerEvents}, {"none", "auto"}, ""},
        {"focusable", [](Style& s, uint32_t v) { s.set_focusable(v != 0); }, {Id::Focus}, {"none", "auto"}, "auto"},
        {"font-weight", [](Style& s, uint32_t v) { s.set_font_weight(v == 0 ? 400 : v == 1 ? 700 : 0x30000 | 400); },
         {Id::FontWeight}, {"normal", "bold"}, "normal"},
    };
    for (const KeywordCase& c : cases) {
        std::vector<uint32_t> values;
        // Goes three values past the list: position has two keywords, so it is tried with 0 to 4,
        // where 0 and 1 are valid and 2 to 4 are not.
        for (uint32_t v = 0; v < c.keywords.size() + 3; ++v)
            values.push_back(v);
        // Read as a signed int this is -1, which would pass a plain "less than the count" test, so
        // it catches a setter that compares signed.
        values.push_back(0xFFFFFFFFu);
        for (uint32_t v : values) {
            // A new style for each value keeps the size checks exact and stops an ignored value
            // from hiding behind the one set before it.
            style = Style(ResourceId(7));
            c.set(style, v);
            std::string want = v < c.keywords.size() ? c.keywords[v] : c.other;
            // An ignored value must leave the map empty; a default stored in its place would fail
            // here. Position value 2 takes this path.
            if (want.empty()) {
                EXPECT_TRUE(style.get_properties().empty()) << c.name << " " << v;
                continue;
            }
            EXPECT_EQ(style.get_properties().size(), c.ids.size()) << c.name << " " << v;
            for (Id id : c.ids)
                EXPECT_EQ(keyword_name(id), want) << c.name << " " << v;
        }
    }
}

// These setters take no keyword value, so only the resulting name and the number of properties are
// checked. Margin auto has to write all four sides; every other case writes one property.
TEST_F(StyleTest, AutoAndNoneKeywordsMatchEngineDefinitions) {
    const struct {
        const char* name;
        std::function<void(Style&)> set;
        std::vector<Id> ids;
        const char* keyword;
    } cases[] = {
        {"width auto", [](Style& s) { s.set_width_auto(); }, {Id::Width}, "auto"},
        {"height auto", [](Style& s) { s.set_height_auto(); }, {Id::Height}, "auto"},
        {"margin auto", [](Style& s) { s.set_margin_auto(); },
         {Id::MarginLeft, Id::MarginTop, Id::MarginRight, Id::MarginBottom}, "auto"},
        {"margin-top auto", [](Style& s) { s.set_margin_top_auto(); }, {Id::MarginTop}, "auto"},
        {"flex-basis auto", [](Style& s) { s.set_flex_basis_auto(); }, {Id::FlexBasis}, "auto"},
        {"tab-index auto", [](Style& s) { s.set_tab_index_auto(); }, {Id::TabIndex}, "auto"},
        {"tab-index none", [](Style& s) { s.set_tab_index_none(); }, {Id::TabIndex}, "none"},
        {"nav-up auto", [](Style& s) { s.set_nav_auto(NavDirection::Up); }, {Id::NavUp}, "auto"},
        {"nav-left none", [](Style& s) { s.set_nav_none(NavDirection::Left); }, {Id::NavLeft}, "none"},
        {"nav-right auto", [](Style& s) { s.set_nav_auto(NavDirection::Right); }, {Id::NavRight}, "auto"},
        {"nav-down none", [](Style& s) { s.set_nav_none(NavDirection::Down); }, {Id::NavDown}, "none"},
    };
    for (const auto& c : cases) {
        style = Style(ResourceId(7));
        c.set(style);
        EXPECT_EQ(style.get_properties().size(), c.ids.size()) << c.name;
        for (Id id : c.ids)
            EXPECT_EQ(keyword_name(id), c.keyword) << c.name;
    }
}

TEST_F(StyleTest, LengthsUnitsAndColours) {
    // A unit outside the known ones keeps the number and is stored as UNKNOWN, so the width is
    // neither dropped nor read as pixels.
    style.set_width(50, Unit(7));
    EXPECT_EQ(*get(Id::Width), Rml::Property(50.f, Rml::Unit::UNKNOWN));
    style.set_height(3, Unit::Dp);
    EXPECT_EQ(*get(Id::Height), Rml::Property(3.f, Rml::Unit::DP));
    style.set_inset(10, Unit::Percent);
    for (Id id : {Id::Top, Id::Left, Id::Right, Id::Bottom})
        EXPECT_EQ(*get(id), Rml::Property(10.f, Rml::Unit::PERCENT));
    // Clearing removes the entry itself and stores no default, so the lookup gives null although
    // set_inset had just written this edge.
    style.clear_left();
    EXPECT_EQ(get(Id::Left), nullptr);
    size_t n = style.get_properties().size();
    style.clear_left(); // absent: nothing changes
    EXPECT_EQ(style.get_properties().size(), n);

    // The largest unsigned value as the opacity argument means "keep the theme colour's own
    // alpha", here 128.
    style.set_background_color(theme::color::PrimaryA50, uint32_t(-1));
    EXPECT_EQ(get(Id::BackgroundColor)->Get<Rml::Colourb>(), Rml::Colourb(29, 93, 226, 128));
    EXPECT_EQ(get(Id::BackgroundColor)->unit, Rml::Unit::COLOUR);
    // Other opacity values replace the alpha and are cut to one byte, not clamped: 300 - 256 = 44.
    style.set_background_color(theme::color::Primary, 300);
    EXPECT_EQ(get(Id::BackgroundColor)->Get<Rml::Colourb>(), Rml::Colourb(29, 93, 226, 44));
    style.set_border_color({1, 2, 3, 4});
    for (Id id : {Id::BorderTopColor, Id::BorderBottomColor, Id::BorderLeftColor, Id::BorderRightColor})
        EXPECT_EQ(get(id)->Get<Rml::Colourb>(), Rml::Colourb(1, 2, 3, 4));

    style.set_cursor(Cursor::Pointer);
    EXPECT_EQ(*get(Id::Cursor), Rml::Property(Rml::String("pointer"), Rml::Unit::STRING));
    // None still stores a property, an empty string that overwrites "pointer". The undefined value
    // 2 below is treated the same way.
    style.set_cursor(Cursor::None);
    EXPECT_EQ(*get(Id::Cursor), Rml::Property(Rml::String(), Rml::Unit::STRING));
    style.set_cursor(Cursor(2));
    EXPECT_EQ(*get(Id::Cursor), Rml::Property(Rml::String(), Rml::Unit::STRING));

    // The form with two arguments also sets the basis to auto; the longer form below must replace
    // that auto with its own length.
    style.set_flex(2, 3);
    EXPECT_EQ(*get(Id::FlexGrow), Rml::Property(2.f, Rml::Unit::NUMBER));
    EXPECT_EQ(*get(Id::FlexShrink), Rml::Property(3.f, Rml::Unit::NUMBER));
    EXPECT_EQ(keyword_name(Id::FlexBasis), "auto");
    style.set_flex(1, 0, 25, Unit::Percent);
    EXPECT_EQ(*get(Id::FlexBasis), Rml::Property(25.f, Rml::Unit::PERCENT));

    // A valid direction goes in first so that there is something to keep. Value 4 is the first one
    // past column-reverse, which is 3.
    style.set_flex_direction(FlexDirection::Column);
    style.set_flex_direction(FlexDirection(4)); // keeps the earlier value
    EXPECT_EQ(keyword_name(Id::FlexDirection), "column");
}

TEST_F(StyleTest, TypographyFromTheTheme) {
    // One call fills size, line height, letter spacing, weight and style from entry 0 of the theme
    // table, so these numbers change with that entry.
    style.set_typography(0);
    EXPECT_EQ(*get(Id::FontSize), Rml::Property(68.f, Rml::Unit::DP));
    EXPECT_EQ(*get(Id::LineHeight), Rml::Property(68.f, Rml::Unit::DP));
    // Letter spacing is size times a factor, 68 * 0.07 = 4.76, so it is compared with a float
    // tolerance.
    EXPECT_FLOAT_EQ(get(Id::LetterSpacing)->Get<float>(), 4.76f);
    EXPECT_EQ(keyword_name(Id::FontWeight), "bold");
    EXPECT_EQ(keyword_name(Id::FontStyle), "normal");
}

TEST_F(StyleTest, DisplayHideAndShow) {
    // show on a fresh style restores block; display 0 then show likewise.
    style.set_display(Display::None);
    // None was set directly and no visible display came before it, so show has only block to fall
    // back on.
    style.show();
    EXPECT_EQ(style.get_display(), Display::Block);

    style.set_display(Display::Flex);
    // Hiding stores none but remembers flex for the next show.
    style.hide();
    EXPECT_EQ(style.get_display(), Display::None);
    style.hide(); // already none: the remembered display stays flex
    style.show();
    EXPECT_EQ(style.get_display(), Display::Flex);

    style.set_display(Display(20)); // stored as block, remembered as 20
    EXPECT_EQ(keyword_name(Id::Display), "block");
    style.set_display(Display::None);
    // Showing again must end in a valid keyword; the raw 20 must not reach the map as an index.
    style.show();
    EXPECT_EQ(keyword_name(Id::Display), "block");

    // The getter has its own default: with no display property stored it reports block.
    Style fresh(ResourceId(1));
    EXPECT_EQ(fresh.get_display(), Display::Block); // no display in the map
}

// Transform primitives apply in sequence, so their order is part of the result. Setting a kind
// that is already present replaces it in place: translate 10, rotate 45, translate 20 leaves
// translate 20 followed by rotate 45.
TEST_F(StyleTest, TransformsMergeByKindInFirstSetOrder) {
    EXPECT_EQ(style.get_transform(), nullptr);
    style.set_translate_2D(10, 0, Unit::Px);
    style.set_rotation(45);
    style.set_translate_2D(20, 0, Unit::Px);
    Rml::TransformPtr t = style.get_transform();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(get(Id::Transform)->unit, Rml::Unit::TRANSFORM);
    // Asserted, not just expected, because the reads by index below need that many primitives.
    ASSERT_EQ(t->GetNumPrimitives(), 2);
    EXPECT_EQ(t->GetPrimitive(0), Rml::TransformPrimitive(Rml::Transforms::Translate2D(20, 0, Rml::Unit::PX)));
    EXPECT_EQ(t->GetPrimitive(1), Rml::TransformPrimitive(Rml::Transforms::Rotate2D(45, Rml::Unit::DEG)));
    style.set_scale_2D(2, 3);
    style.set_rotation(90);
    // Fetched again after the setters so that the checks see the current transform and do not rely
    // on the pointer taken earlier.
    t = style.get_transform();
    ASSERT_EQ(t->GetNumPrimitives(), 3);
    EXPECT_EQ(t->GetPrimitive(1), Rml::TransformPrimitive(Rml::Transforms::Rotate2D(90, Rml::Unit::DEG)));
    EXPECT_EQ(t->GetPrimitive(2), Rml::TransformPrimitive(Rml::Transforms::Scale2D(2, 3)));
    // Clearing goes back to the null of a fresh style, not to a transform with no primitives.
    style.clear_transform();
    EXPECT_EQ(style.get_transform(), nullptr);
}

TEST_F(StyleTest, NavigationTargets) {
    // A manual target is kept as the selector text with the STRING unit, whereas auto and none are
    // stored as keywords.
    style.set_nav_manual(NavDirection::Down, "#button-12");
    EXPECT_EQ(*get(Id::NavDown), Rml::Property(Rml::String("#button-12"), Rml::Unit::STRING));
    style.set_nav_auto(NavDirection(7)); // invalid direction: property id 0
    // This text also proves that a keyword was stored under id 0: a missing entry would give
    // "<unset>" and another unit "<not a keyword>".
    EXPECT_EQ(keyword_name(Id::Invalid), "<no such keyword>");
    EXPECT_NE(get(Id::Invalid), nullptr);
}

} // namespace
