// Well-formed calls of the mod UI natives from translated mod code: what each
// style native leaves in the engine (against a table written from the
// natives' description of units and keywords), contexts, elements, values,
// text, navigation, callbacks and texture ids, and the registration.
#include "modui_fixture.h"

#include "mavlenui/element.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/ui_api.h"
#include "mavlenui/ui_context.h"

#include <mavlen/heap.h>
#include <mavlen_core/overlays.h>

#include <RmlUi/Core/PropertyDefinition.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

#include <cstdio>
#include <cstring>

using namespace mavlenui;
using Id = Rml::PropertyId;

namespace {

using modui_test::ModUiTest;

// The engine's value as CSS would write it: keywords by name (font weights by
// number), lengths with their unit's suffix, colours as rgba().
std::string value_text(Id id, const Rml::Property* p) {
    // A null property means nothing was stored, so the tables can demand that a property was left
    // alone by listing "<unset>".
    if (!p)
        return "<unset>";
    char buffer[64];
    switch (p->unit) {
    case Rml::Unit::KEYWORD: {
        const int k = p->Get<int>();
        // Weights are compared as numbers, so 400 reads "400" and not as a keyword name the engine
        // may have for it.
        if (id == Id::FontWeight)
            return std::to_string(k);
        const Rml::PropertyDefinition* def = Rml::StyleSheetSpecification::GetProperty(id);
        const Rml::String* name = def ? def->GetKeywordName(k) : nullptr;
        // A number without a keyword name still yields readable text, so a wrong value shows up in
        // the failure message.
        return name ? *name : "<keyword " + std::to_string(k) + ">";
    }
    // The quotes keep a string apart from a keyword of the same spelling, for example 'pointer'
    // for a cursor.
    case Rml::Unit::STRING: return "'" + p->Get<Rml::String>() + "'";
    case Rml::Unit::COLOUR: {
        const Rml::Colourb c = p->Get<Rml::Colourb>();
        std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%d)", c.red, c.green, c.blue, c.alpha);
        return buffer;
    }
    default: break;
    }
    // Any unit not listed gives "?". The tables rely on this: Bottom is expected as "7?", a length
    // whose unit number the natives do not map.
    const char* suffix = p->unit == Rml::Unit::PX        ? "px"
                         : p->unit == Rml::Unit::DP      ? "dp"
                         : p->unit == Rml::Unit::PERCENT ? "%"
                         : p->unit == Rml::Unit::NUMBER  ? ""
                                                         : "?";
    // %g drops trailing zeros, so 3 with dp prints "3dp" while 12.5 with px prints "12.5px".
    std::snprintf(buffer, sizeof buffer, "%g%s", double(p->Get<float>()), suffix);
    return buffer;
}

// One property and the text value_text() must give for it. Properties missing from a table are not
// checked at all, so a value that must be absent needs its own "<unset>" row.
struct Expect {
    Id id;
    const char* text;
};

// Mod values 12.5 with unit 0 ... as the natives' table maps units (0 px, 1 dp,
// 2 %, other: no unit) and keyword numbers.
const std::vector<Expect> table_a = {
    {Id::Visibility, "hidden"}, {Id::Position, "absolute"}, {Id::Left, "12.5px"}, {Id::Top, "3dp"},
    {Id::Right, "50%"}, {Id::Bottom, "7?"}, {Id::Width, "50%"}, {Id::Height, "1.5px"}, {Id::MinWidth, "10dp"},
    {Id::MinHeight, "20px"}, {Id::MaxWidth, "30%"}, {Id::MaxHeight, "40dp"}, {Id::PaddingLeft, "1px"},
    {Id::PaddingTop, "2px"}, {Id::PaddingRight, "3px"}, {Id::PaddingBottom, "4px"}, {Id::MarginLeft, "5px"},
    {Id::MarginTop, "6px"}, {Id::MarginRight, "7px"}, {Id::MarginBottom, "-8px"}, {Id::BorderLeftWidth, "1dp"},
    {Id::BorderTopWidth, "2dp"}, {Id::BorderRightWidth, "3dp"}, {Id::BorderBottomWidth, "4dp"},
    {Id::BorderTopLeftRadius, "5px"}, {Id::BorderTopRightRadius, "6px"}, {Id::BorderBottomLeftRadius, "7px"},
    {Id::BorderBottomRightRadius, "8px"}, {Id::BackgroundColor, "rgba(1,2,3,4)"},
    {Id::BorderLeftColor, "rgba(10,20,30,40)"}, {Id::BorderTopColor, "rgba(11,21,31,41)"},
    {Id::BorderRightColor, "rgba(12,22,32,42)"}, {Id::BorderBottomColor, "rgba(13,23,33,43)"},
    {Id::Color, "rgba(200,100,50,255)"}, {Id::Cursor, "'pointer'"}, {Id::Opacity, "1.5"}, {Id::Display, "flex"},
    {Id::JustifyContent, "space-between"}, {Id::FlexGrow, "2"}, {Id::FlexShrink, "0.5"}, {Id::FlexBasis, "25%"},
    {Id::FlexDirection, "column"}, {Id::AlignItems, "center"}, {Id::OverflowX, "auto"}, {Id::OverflowY, "scroll"},
    {Id::FontSize, "18dp"}, {Id::LetterSpacing, "0.5px"}, {Id::LineHeight, "24px"}, {Id::FontStyle, "italic"},
    {Id::FontWeight, "400"}, {Id::TextAlign, "center"}, {Id::RowGap, "4px"}, {Id::ColumnGap, "6dp"},
    {Id::Drag, "drag-drop"}, {Id::TabIndex, "none"},
};
// The sides and corners of each group share one value here, 9px for all paddings for instance,
// whereas table_a gives each side its own so that swapped sides would show. The "<unset>" rows
// check that a keyword number without a meaning stores nothing.
const std::vector<Expect> table_b = {
    {Id::Width, "auto"}, {Id::Height, "auto"}, {Id::PaddingLeft, "9px"}, {Id::PaddingTop, "9px"},
    {Id::PaddingRight, "9px"}, {Id::PaddingBottom, "9px"}, {Id::MarginLeft, "3dp"}, {Id::MarginTop, "3dp"},
    {Id::MarginRight, "3dp"}, {Id::MarginBottom, "3dp"}, {Id::BorderLeftWidth, "2px"}, {Id::BorderTopWidth, "2px"},
    {Id::BorderRightWidth, "2px"}, {Id::BorderBottomWidth, "2px"}, {Id::BorderTopLeftRadius, "4dp"},
    {Id::BorderTopRightRadius, "4dp"}, {Id::BorderBottomLeftRadius, "4dp"}, {Id::BorderBottomRightRadius, "4dp"},
    {Id::BorderLeftColor, "rgba(5,6,7,8)"}, {Id::BorderTopColor, "rgba(5,6,7,8)"},
    {Id::BorderRightColor, "rgba(5,6,7,8)"}, {Id::BorderBottomColor, "rgba(5,6,7,8)"}, {Id::FlexBasis, "auto"},
    {Id::OverflowX, "hidden"}, {Id::OverflowY, "hidden"}, {Id::RowGap, "10%"}, {Id::ColumnGap, "10%"},
    {Id::Display, "block"}, {Id::FlexDirection, "<unset>"}, {Id::Position, "<unset>"}, {Id::Visibility, "<unset>"},
    {Id::Cursor, "<unset>"}, {Id::FontStyle, "<unset>"}, {Id::JustifyContent, "flex-start"},
    {Id::AlignItems, "flex-start"}, {Id::TextAlign, "left"}, {Id::Drag, "none"}, {Id::TabIndex, "auto"},
};
// Its Display of none is the starting point for the later check that show() gives block back.
const std::vector<Expect> table_c = {
    {Id::MarginLeft, "auto"}, {Id::MarginTop, "auto"}, {Id::MarginRight, "auto"}, {Id::MarginBottom, "auto"},
    {Id::Display, "none"},
};
const std::vector<Expect> table_d = {
    {Id::MarginLeft, "auto"}, {Id::MarginTop, "auto"}, {Id::MarginRight, "auto"}, {Id::MarginBottom, "auto"},
    {Id::Left, "1px"},
};

// Looks only at what this style stored itself and returns null when there is no entry. The pointer
// leads into the style's own map, so it is used at once and not kept across changes to the style.
const Rml::Property* stored(Style& s, Id id) {
    auto it = s.get_properties().find(id);
    return it == s.get_properties().end() ? nullptr : &it->second;
}

// Compares each row with the stored value and, for elements, with the engine as well. The property
// name is fetched only for the failure message, with the id's number as a fallback.
void expect_table(Style& s, const std::vector<Expect>& table, const char* what) {
    for (const Expect& e : table) {
        const Rml::PropertyDefinition* def = Rml::StyleSheetSpecification::GetProperty(e.id);
        const std::string name = def ? def->GetName() : std::to_string(int(e.id));
        EXPECT_EQ(value_text(e.id, stored(s, e.id)), e.text) << what << " " << name;
        // Must come before the cast below: a plain style is not an Element and has no engine
        // element to ask.
        if (s.is_element()) {
            // What the engine element holds is what the style stored.
            Rml::Element* engine = static_cast<Element&>(s).get_rml_element();
            // GetLocalProperty gives null for a property not set on the element, where GetProperty
            // would fall back to an inherited or default value. The "<unset>" rows therefore hold
            // here too.
            EXPECT_EQ(value_text(e.id, engine->GetLocalProperty(e.id)), e.text) << what << " engine " << name;
        }
    }
}

using ModUiNatives = ModUiTest;

// The program leaves the context id in out(0), eight resource ids in out(1) to out(8) and the root
// handle in out(9). Four elements come first and then four styles, and both sets must match the
// same four tables.
TEST_F(ModUiNatives, EachStyleNativeReachesItsPropertyOnElementsAndStyles) {
    run("program_styles");
    ContextId c{out(0)};
    // Resource ids resolve only while their context is open; without this the lookups below would
    // end in a fatal error.
    c.open();
    const char* names[] = {"element a", "element b", "element c", "element d",
                           "style a", "style b", "style c", "style d"};
    const std::vector<Expect>* tables[] = {&table_a, &table_b, &table_c, &table_d};
    for (int i = 0; i < 8; ++i) {
        Style& s = *ResourceId(out(1 + i)).get();
        EXPECT_EQ(s.is_element(), i < 4) << names[i];
        // i % 4 pairs each style with the table of its element: i = 5 is "style b", read from
        // out(6) and compared with table_b.
        expect_table(s, *tables[i % 4], names[i]);
    }
    // Display 20 shows as block, and block again after a hide and show; a
    // display of none gives block back when shown.
    for (int i : {1, 5, 2, 6}) {
        // 1 and 5 are the b pair, which starts as block, and 2 and 6 the c pair, which starts as
        // none.
        Style& s = *ResourceId(out(1 + i)).get();
        s.hide();
        EXPECT_EQ(value_text(Id::Display, stored(s, Id::Display)), "none") << names[i];
        s.show();
        EXPECT_EQ(value_text(Id::Display, stored(s, Id::Display)), "block") << names[i];
    }
    // -2 is the root element of the context open at the call.
    EXPECT_EQ(value_text(Id::Left, c.get_root_element()->get_rml_element()->GetLocalProperty(Id::Left)), "2px");
    // 0xFFFFFFFE is -2 as an unsigned word, a fixed handle and not an id issued for this context.
    EXPECT_EQ(out(9), 0xFFFFFFFEu) << "mavlenui_context_root";
    c.close();
}

TEST_F(ModUiNatives, ElementsValuesTextNavigationAndCallbacks) {
    run("program_elements");
    ContextId c{out(0)};
    c.open();
    // The cast is unchecked, so it relies on the program having put element ids in these words.
    auto& loose = static_cast<Element&>(*ResourceId(out(1)).get());
    auto& a = static_cast<Element&>(*ResourceId(out(2)).get());
    EXPECT_EQ(loose.get_rml_element()->GetParentNode(), nullptr) << "parent -1: in no document tree";
    EXPECT_EQ(a.get_rml_element()->GetParentNode(), c.get_root_element()->get_rml_element());
    EXPECT_TRUE(a.get_children().empty()) << "the child was destroyed";
    EXPECT_EQ(a.get_rml_element()->GetInnerRML(), "") << "a plain element ignores text";
    EXPECT_EQ(out(4), 0u) << "a plain element has no value";
    // out() returns raw words; the bits of 0.0f are all zero, so no conversion is needed.
    EXPECT_EQ(out(5), 0u) << "0.0";
    // Text with no value: one NUL byte, which mavlen_free took back (the heap
    // hands the same block out again next).
    EXPECT_NE(out(6), 0u);
    // The first word is the address of the returned text, this one is what the program read there.
    // The next check compares addresses: a second text landing on the same one shows that the
    // first block was freed.
    EXPECT_EQ(out(7), 0u);
    EXPECT_EQ(out(8), out(6));
    // The text comes back as UTF-8 bytes with its <b> intact, not escaped as a label's markup is.
    // The space after \xa9 also ends the hex escape.
    EXPECT_EQ(guest_string(out(8)), "caf\xc3\xa9 <b>");
    // Navigation: auto, none, the target's id; directions above 3 change nothing.
    EXPECT_EQ(value_text(Id::NavUp, stored(a, Id::NavUp)), "auto");
    EXPECT_EQ(value_text(Id::NavRight, stored(a, Id::NavRight)), "none");
    // The target is stored as an id selector made from its handle. The outer quotes come from
    // value_text(), not from the stored string.
    EXPECT_EQ(value_text(Id::NavDown, stored(a, Id::NavDown)), "'#Element-" + std::to_string(out(3)) + "'");
    EXPECT_EQ(stored(a, Id::NavLeft), nullptr);
    EXPECT_EQ(stored(a, Id::Invalid), nullptr) << "directions above 3 name no property";
    // Both registrations are kept, in call order. This is an ASSERT because the lines below index
    // the list.
    ASSERT_EQ(a.get_callbacks().size(), 2u);
    EXPECT_EQ(a.get_callbacks()[0].context, c.slot_id);
    EXPECT_EQ(a.get_callbacks()[0].userdata, 7u);
    EXPECT_EQ(a.get_callbacks()[1].userdata, 8u);
    // The stored callback is the guest address of the mod's function, so it is compared with the
    // ELF symbol and not with a host pointer.
    EXPECT_EQ(a.get_callbacks()[0].callback, sym("callback"));
    c.close();
    // Read after close(), so these two queries do not need an open context.
    EXPECT_FALSE(c.captures_input());
    EXPECT_TRUE(c.captures_mouse());
}

TEST_F(ModUiNatives, TextWithAFullHeapIsZero) {
    // Take every block the heap has.
    for (std::uint32_t size = 0x10000000; size >= 16;)
        if (!mavlen::heap_alloc(modui_test::rdram(), size))
            size /= 2;
    // The loop above asks for the same size until it fails and then halves it, from 0x10000000
    // down to 16, so by now not even a 16-byte block is left. The next SetUp builds the heap anew,
    // which keeps this from reaching other tests.
    run("program_text_full_heap");
    // With no block for the text the mod gets a null address, which it can test for.
    EXPECT_EQ(out(0), 0u);
}

// The exact ids can be expected because SetUp resets the mod textures before each test. An id is
// not reused after its texture is destroyed.
TEST_F(ModUiNatives, TextureIdsCountUpAndNameTheSource) {
    run("program_textures");
    EXPECT_EQ(out(0), 0u) << "the first texture is 0";
    EXPECT_EQ(out(1), 1u) << "then 1, though 0 was destroyed";
    ContextId c{out(3)};
    c.open();
    auto& e = static_cast<Element&>(*ResourceId(out(2)).get());
    // The id becomes part of the image source, so the second texture, id 1, gives "?/mod_api/1".
    EXPECT_EQ(e.get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mod_api/1");
    c.close();
}

TEST_F(ModUiNatives, WidgetsTheirTextsOptionsAndValues) {
    run("program_widgets");
    ContextId c{out(0)};
    c.open();
    c.process_updates(); // the queued texts
    // dynamic_cast gives null for a resource of another class, so the ASSERT below checks that
    // each creator made the right kind of widget before any pointer is used.
    auto* label = dynamic_cast<Label*>(ResourceId(out(1)).get());
    auto* button = dynamic_cast<Button*>(ResourceId(out(2)).get());
    auto* input = dynamic_cast<TextInput*>(ResourceId(out(3)).get());
    auto* password = dynamic_cast<TextInput*>(ResourceId(out(4)).get());
    auto* radio = dynamic_cast<Radio*>(ResourceId(out(5)).get());
    auto* empty = dynamic_cast<Radio*>(ResourceId(out(6)).get());
    auto* image = dynamic_cast<Element*>(ResourceId(out(12)).get());
    ASSERT_TRUE(label && button && input && password && radio && empty && image);
    EXPECT_EQ(label->get_rml_element()->GetInnerRML(), "Label &lt;&amp;&gt;") << "escaped";
    EXPECT_EQ(button->get_label()->get_rml_element()->GetInnerRML(), "Again") << "a button's text is its label's";
    EXPECT_NE(input->get_rml_element()->GetAttribute<Rml::String>("type", ""), "password");
    EXPECT_EQ(password->get_rml_element()->GetAttribute<Rml::String>("type", ""), "password");
    ASSERT_EQ(radio->get_options().size(), 3u);
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(radio->get_options()[std::size_t(i)]->get_rml_element()->GetInnerRML(), names[i]) << "list order";
    EXPECT_TRUE(empty->get_options().empty());
    // The empty radio is in no document tree, yet its handle still resolves.
    EXPECT_EQ(empty->get_rml_element()->GetParentNode(), nullptr);
    // A radio on its third option gives 2 and 2.0; a label 0 and 0.0.
    EXPECT_EQ(out(7), 2u);
    float f;
    const std::uint32_t bits7 = out(8);
    // The guest's float arrives as a raw word, so its bits are copied and not converted:
    // 0x40000000 becomes 2.0f, where a cast would give 1073741824.
    std::memcpy(&f, &bits7, 4);
    EXPECT_EQ(f, 2.0f);
    EXPECT_EQ(out(9), 0u);
    EXPECT_EQ(out(10), 0u);
    // The float is cut to a whole number, not rounded, since rounding 1.9 would select option 2.
    EXPECT_EQ(out(13), 1u) << "1.9 selects option 1";
    EXPECT_EQ(guest_string(out(11)), "typed");
    EXPECT_EQ(image->get_rml_element()->GetTagName(), "img");
    // The source is built from the number the mod passed, as with 1 in the texture test.
    EXPECT_EQ(image->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mod_api/999");
    // The attribute is set on a label as well, so the texture is not limited to img elements.
    EXPECT_EQ(label->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mod_api/3");
    c.close();
}

// Creating a slider needs seven arguments, three more than the argument registers hold, so this
// checks that the last ones are read from the right stack words and in the right order.
TEST_F(ModUiNatives, SlidersTakeTheirStackArgumentsAndSnapTheValue) {
    run("program_sliders");
    ContextId c{out(0)};
    c.open();
    auto* first = dynamic_cast<Slider*>(ResourceId(out(1)).get());
    ASSERT_NE(first, nullptr);
    // min in a3, max, step and value in the caller's words at sp + 16, 20, 24.
    EXPECT_EQ(first->get_min_value(), -1.5);
    // These values have exact binary forms, so they survive the step from float to double and can
    // be compared for equality.
    EXPECT_EQ(first->get_max_value(), 12.25);
    EXPECT_EQ(first->get_step_value(), 0.25);
    // 3.3 lies between the steps 3.25 and 3.5 and is nearer to 3.25. The step must already be set
    // when the value arrives, or there would be nothing to snap to.
    EXPECT_EQ(first->get_value(), 3.25) << "3.3 snapped to the step given before it";
    // A slider at 7.9 gives 7 and 7.9.
    EXPECT_EQ(out(3), 7u);
    float f;
    const std::uint32_t bits = out(4);
    std::memcpy(&f, &bits, 4);
    // Compared with a float literal on purpose: 7.9 as a double differs from 7.9f and the check
    // would fail.
    EXPECT_EQ(f, 7.9f);
    // (0, 10, 2, 5) ends at 6: 5 / 2 rounds half away from zero.
    EXPECT_EQ(out(6), 6u);
    EXPECT_EQ(out(7), 8u) << "8.2 set by the mod snaps to 8";
    c.close();
}

} // namespace
