// Property ids, keyword indices, defaults, units, shorthands and parsers, as
// the engine's facts about its interface give them.
#include "test_support.h"
#include <cmath>

using namespace Rml;
using rml_test::EngineTest;

namespace {

const PropertySpecification& Spec() { return StyleSheetSpecification::GetPropertySpecification(); }

// Parses one declaration into a throwaway dictionary and copies the property out by id, as the
// dictionary dies on return. A rejected value gives a default Property, so tests that expect
// failure read ok. For a shorthand the name has no property id of its own, which is why the
// shorthand tests read the dictionary themselves.
Property Parse(const String& name, const String& value, bool* ok = nullptr) {
	PropertyDictionary d;
	bool parsed = StyleSheetSpecification::ParsePropertyDeclaration(d, name, value);
	if (ok)
		*ok = parsed;
	const Property* p = d.GetProperty(StyleSheetSpecification::GetPropertyId(name));
	return p ? *p : Property();
}

// The tests here lean on the context and the log capture of the base fixture. They also need a
// freshly registered specification each time: the custom property test expects id 98 to be free,
// so registrations of an earlier test must not linger.
class PropertyTest : public EngineTest {};

} // namespace

TEST_F(PropertyTest, IdsAndNamesFollowTheNumbering) {
	// The order of this list is the contract: the name at index i must have id i + 1. So
	// margin-top at index 0 is id 1 and --rmlui-direction at index 96 is id 97. Inserting a name
	// in the middle shifts every id after it.
	const char* names[] = {"margin-top", "margin-right", "margin-bottom", "margin-left", "padding-top", "padding-right",
		"padding-bottom", "padding-left", "border-top-width", "border-right-width", "border-bottom-width", "border-left-width",
		"border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "border-top-left-radius",
		"border-top-right-radius", "border-bottom-right-radius", "border-bottom-left-radius", "display", "position", "top",
		"right", "bottom", "left", "float", "clear", "box-sizing", "z-index", "width", "min-width", "max-width", "height",
		"min-height", "max-height", "line-height", "vertical-align", "overflow-x", "overflow-y", "clip", "visibility",
		"background-color", "color", "caret-color", "image-color", "font-family", "font-style", "font-weight", "font-size",
		"letter-spacing", "text-align", "text-decoration", "text-transform", "white-space", "word-break", "row-gap",
		"column-gap", "cursor", "drag", "tab-index", "scrollbar-margin", "overscroll-behavior", "perspective",
		"perspective-origin-x", "perspective-origin-y", "transform", "transform-origin-x", "transform-origin-y",
		"transform-origin-z", "transition", "animation", "opacity", "pointer-events", "focus", "decorator", "mask-image",
		"font-effect", "filter", "backdrop-filter", "box-shadow", "fill-image", "align-content", "align-items", "align-self",
		"flex-basis", "flex-direction", "flex-grow", "flex-shrink", "flex-wrap", "justify-content", "nav-up", "nav-right",
		"nav-down", "nav-left", "--rmlui-language", "--rmlui-direction"};
	// Ties the list to the literal bound of the loop below, so a name dropped from the list stops
	// the build instead of letting the loop read past the end.
	static_assert(sizeof(names) / sizeof(names[0]) == 97);
	for (int i = 0; i < 97; i++) {
		EXPECT_EQ(int(StyleSheetSpecification::GetPropertyId(names[i])), i + 1) << names[i];
		// The way back from id to name is checked too; the first check alone would not notice an
		// id that reports another name.
		EXPECT_EQ(StyleSheetSpecification::GetPropertyName(PropertyId(i + 1)), names[i]);
	}
	// One past the last built-in id, 97 + 1, and therefore the first id a custom property
	// receives.
	EXPECT_EQ(int(PropertyId::NumDefinedIds), 98);
	EXPECT_EQ(int(PropertyId::MaxNumIds), 128);
	// Names the engine does not register come back as Invalid; asking for an id does not create
	// one.
	EXPECT_EQ(StyleSheetSpecification::GetPropertyId("inset"), PropertyId::Invalid);
	EXPECT_EQ(StyleSheetSpecification::GetPropertyId("background-image"), PropertyId::Invalid);
}

// Custom ids run from 98 up to but not including 128, which leaves room for 30: two registered by
// hand, then 28 in the loop. The order of the registrations decides the ids, so the calls can't be
// rearranged.
TEST_F(PropertyTest, CustomPropertiesTakeTheNextIdsUpToTheLimit) {
	EXPECT_EQ(StyleSheetSpecification::RegisterProperty("my-first", "1", false).AddParser("number").GetId(), PropertyId(98));
	EXPECT_EQ(StyleSheetSpecification::RegisterProperty("my-second", "1", true).AddParser("number").GetId(), PropertyId(99));
	// These get no parser since only their ids matter; they exist to use up the table exactly,
	// with the last one taking 127.
	for (int id = 100; id < 128; id++)
		EXPECT_EQ(int(StyleSheetSpecification::RegisterProperty("my-" + std::to_string(id), "0", false).GetId()), id);
	// Registration number 31 must fail softly: the call still returns a definition that can be
	// asked for its id, but that id is Invalid, the failure is logged and the name stays unknown.
	EXPECT_EQ(StyleSheetSpecification::RegisterProperty("one-too-many", "0", false).GetId(), PropertyId::Invalid);
	EXPECT_TRUE(system.Logged("all 128 property ids are taken"));
	EXPECT_EQ(StyleSheetSpecification::GetPropertyId("one-too-many"), PropertyId::Invalid);
	// The third argument of RegisterProperty decides this: my-second was registered with true and
	// so joins the inherited set under its id 99.
	EXPECT_TRUE(StyleSheetSpecification::GetRegisteredInheritedProperties().Contains(PropertyId(99)));
	// A custom property goes through the same declaration parsing as a built-in one, also once the
	// table is full.
	EXPECT_EQ(Parse("my-second", "2.5").Get<float>(), 2.5f);
}

TEST_F(PropertyTest, ShorthandIdsFollowTheNumbering) {
	// Shorthands are numbered apart from properties, so margin is 1 here just as margin-top is 1
	// there. The loop bound of 19 has to follow the length of this list by hand, as no
	// static_assert guards it.
	const char* names[] = {"margin", "padding", "border-width", "border-color", "border-top", "border-right", "border-bottom",
		"border-left", "border", "border-radius", "overflow", "background", "font", "gap", "perspective-origin",
		"transform-origin", "flex", "flex-flow", "nav"};
	for (int i = 0; i < 19; i++)
		EXPECT_EQ(int(StyleSheetSpecification::GetShorthandId(names[i])), i + 1) << names[i];
	EXPECT_EQ(int(ShorthandId::NumDefinedIds), 20);
}

TEST_F(PropertyTest, KeywordsStoreTheirIndexInListOrder) {
	// The index is mostly the keyword's position in the property's own list, so the same word can
	// have different numbers: stretch is 6 for align-content but 5 for align-self. font-weight is
	// the exception, storing the weights 400 and 700 themselves.
	struct Case {
		const char* property;
		const char* keyword;
		int index;
	} cases[] = {
		{"display", "none", 0}, {"display", "block", 1}, {"display", "inline", 2}, {"display", "inline-block", 3},
		{"display", "flow-root", 4}, {"display", "flex", 5}, {"display", "inline-flex", 6}, {"display", "table", 7},
		{"display", "inline-table", 8}, {"display", "table-row", 9}, {"display", "table-row-group", 10},
		{"display", "table-column", 11}, {"display", "table-column-group", 12}, {"display", "table-cell", 13},
		{"display", "BLOCK", 1}, {"position", "fixed", 3}, {"float", "right", 2}, {"clear", "both", 3},
		{"box-sizing", "border-box", 1}, {"vertical-align", "bottom", 8}, {"vertical-align", "center", 7},
		{"overflow-x", "scroll", 3}, {"clip", "always", 2}, {"visibility", "hidden", 1}, {"caret-color", "auto", 0},
		{"font-style", "italic", 1}, {"font-weight", "normal", 400}, {"font-weight", "bold", 700},
		{"letter-spacing", "normal", 0}, {"text-align", "justify", 3}, {"text-decoration", "line-through", 3},
		{"text-transform", "lowercase", 3}, {"white-space", "pre-line", 4}, {"word-break", "break-word", 2},
		{"drag", "clone", 4}, {"tab-index", "auto", 1}, {"overscroll-behavior", "contain", 1}, {"perspective", "none", 0},
		{"perspective-origin-x", "right", 2}, {"transform-origin-y", "bottom", 2}, {"pointer-events", "none", 0},
		{"focus", "auto", 1}, {"align-content", "stretch", 6}, {"align-content", "space-evenly", 5},
		{"align-items", "baseline", 3}, {"align-self", "stretch", 5}, {"flex-basis", "auto", 0},
		{"flex-direction", "column-reverse", 3}, {"flex-wrap", "wrap-reverse", 2}, {"justify-content", "space-around", 4},
		{"nav-up", "vertical", 3}, {"nav-left", "horizontal", 2}, {"--rmlui-direction", "rtl", 2}, {"z-index", "auto", 0},
		{"max-width", "none", 0}, {"margin-left", "auto", 0}};
	for (const Case& c : cases) {
		// Starts as the opposite of the expected result, here and in the tests below, so the check
		// can only pass if the parser's answer was really written.
		bool ok = false;
		Property p = Parse(c.property, c.keyword, &ok);
		EXPECT_TRUE(ok) << c.property << ": " << c.keyword;
		EXPECT_EQ(p.unit, Unit::KEYWORD) << c.property << ": " << c.keyword;
		EXPECT_EQ(p.Get<int>(), c.index) << c.property << ": " << c.keyword;
		// Printing turns the stored number back into the keyword. The comparison is in lower case
		// because input is matched without regard to case: BLOCK is stored as 1 and prints as
		// block.
		EXPECT_EQ(p.ToString(), StringUtilities::ToLower(c.keyword));
	}
	bool ok = true;
	Parse("display", "grid", &ok);
	EXPECT_FALSE(ok);
	// The enumerators must carry the same numbers as the keywords in the table above, since only
	// the number is stored. If table-cell stayed 13 while TableCell moved, a stored value would
	// mean another display type.
	EXPECT_EQ(int(Style::Display::TableCell), 13);
	EXPECT_EQ(int(Style::WhiteSpace::Preline), 4);
	EXPECT_EQ(int(Style::FontWeight::Bold), 700);
}

TEST_F(PropertyTest, DefaultsAreParsedFromTheirRegisteredText) {
	// Keyword defaults are given as the numbers from the keyword test: Display 2 is inline,
	// AlignContent 6 is stretch, MaxWidth 0 is none and Focus 1 is auto. A list that is reordered
	// changes these numbers as well.
	struct Case {
		PropertyId id;
		Unit unit;
		float number;
	} numeric[] = {{PropertyId::MarginTop, Unit::PX, 0}, {PropertyId::Display, Unit::KEYWORD, 2},
		{PropertyId::FontWeight, Unit::KEYWORD, 400}, {PropertyId::FontSize, Unit::PX, 12},
		{PropertyId::LineHeight, Unit::NUMBER, 1.2f}, {PropertyId::Opacity, Unit::NUMBER, 1},
		{PropertyId::PerspectiveOriginX, Unit::PERCENT, 50}, {PropertyId::TransformOriginZ, Unit::PX, 0},
		{PropertyId::ScrollbarMargin, Unit::PX, 0}, {PropertyId::TabIndex, Unit::KEYWORD, 0},
		{PropertyId::Focus, Unit::KEYWORD, 1}, {PropertyId::PointerEvents, Unit::KEYWORD, 1},
		{PropertyId::AlignContent, Unit::KEYWORD, 6}, {PropertyId::AlignItems, Unit::KEYWORD, 4},
		{PropertyId::FlexShrink, Unit::NUMBER, 1}, {PropertyId::MaxWidth, Unit::KEYWORD, 0},
		{PropertyId::NavUp, Unit::KEYWORD, 0}, {PropertyId::RmlUi_Direction, Unit::KEYWORD, 0}};
	for (const Case& c : numeric) {
		const Property* p = StyleSheetSpecification::GetProperty(c.id)->GetDefaultValue();
		EXPECT_EQ(p->unit, c.unit) << StyleSheetSpecification::GetPropertyName(c.id);
		// Keyword values are stored as integers; reading them as float converts them, which lets
		// one table cover keywords, lengths and plain numbers.
		EXPECT_FLOAT_EQ(p->Get<float>(), c.number) << StyleSheetSpecification::GetPropertyName(c.id);
	}
	auto colour = [](PropertyId id) { return StyleSheetSpecification::GetProperty(id)->GetDefaultValue()->Get<Colourb>(); };
	EXPECT_EQ(colour(PropertyId::Color), Colourb(255, 255, 255, 255));
	// Background and border defaults differ only in alpha: a background is invisible until set,
	// while a border with a width but no colour shows as opaque black.
	EXPECT_EQ(colour(PropertyId::BackgroundColor), Colourb(0, 0, 0, 0));
	EXPECT_EQ(colour(PropertyId::BorderLeftColor), Colourb(0, 0, 0, 255));
	EXPECT_EQ(colour(PropertyId::ImageColor), Colourb(255, 255, 255, 255));
	const Property* family = StyleSheetSpecification::GetProperty(PropertyId::FontFamily)->GetDefaultValue();
	EXPECT_EQ(family->unit, Unit::STRING);
	EXPECT_EQ(family->Get<String>(), "");
	const Property* transform = StyleSheetSpecification::GetProperty(PropertyId::Transform)->GetDefaultValue();
	EXPECT_EQ(transform->unit, Unit::TRANSFORM);
	// No transform is held as a null pointer inside a property whose unit is still TRANSFORM, so
	// code reading the value has to test the pointer and not just the unit.
	EXPECT_EQ(transform->value.Get<TransformPtr>(), nullptr);

	// Inheritance as registered, including the engine's own choices (opacity, focus inherit; visibility doesn't).
	const PropertyIdSet& inherited = StyleSheetSpecification::GetRegisteredInheritedProperties();
	// Opacity being in this set has a visible effect: a child of a half-opaque parent is itself
	// drawn at 0.5, which the painting test sees as alpha 192 where the two overlap (128 + half of
	// 128).
	for (PropertyId id : {PropertyId::Color, PropertyId::Opacity, PropertyId::PointerEvents, PropertyId::Focus,
			 PropertyId::Cursor, PropertyId::TextDecoration, PropertyId::LineHeight, PropertyId::FontSize})
		EXPECT_TRUE(inherited.Contains(id)) << StyleSheetSpecification::GetPropertyName(id);
	for (PropertyId id : {PropertyId::Visibility, PropertyId::Display, PropertyId::TabIndex, PropertyId::BackgroundColor,
			 PropertyId::NavUp, PropertyId::Drag})
		EXPECT_FALSE(inherited.Contains(id)) << StyleSheetSpecification::GetPropertyName(id);
	// Membership here separates changes that need a new layout from those that only need painting:
	// a new width can move other boxes, a new text colour can't.
	EXPECT_TRUE(StyleSheetSpecification::GetRegisteredPropertiesForcingLayout().Contains(PropertyId::Width));
	EXPECT_FALSE(StyleSheetSpecification::GetRegisteredPropertiesForcingLayout().Contains(PropertyId::Color));
}

TEST_F(PropertyTest, NumbersTakeTheUnitsTheirParserAllows) {
	// A bare zero needs no unit and takes the one the property prefers: PX for width, NUMBER for
	// line-height. The letter e is read both ways: in 1e2px it is an exponent, giving 100, while
	// in 2em it starts the unit.
	struct Case {
		const char* property;
		const char* value;
		Unit unit;
		float number;
	} accepted[] = {{"width", "10px", Unit::PX, 10}, {"width", "10dp", Unit::DP, 10}, {"width", "50%", Unit::PERCENT, 50},
		{"width", "2em", Unit::EM, 2}, {"width", "1.5rem", Unit::REM, 1.5f}, {"width", "10vw", Unit::VW, 10},
		{"width", "10vh", Unit::VH, 10}, {"width", "1in", Unit::INCH, 1}, {"width", "2cm", Unit::CM, 2},
		{"width", "3mm", Unit::MM, 3}, {"width", "4pt", Unit::PT, 4}, {"width", "5pc", Unit::PC, 5},
		{"width", "10PX", Unit::PX, 10}, {"width", "-2.5dp", Unit::DP, -2.5f}, {"width", "1e2px", Unit::PX, 100},
		{"width", ".5px", Unit::PX, 0.5f}, {"width", "0", Unit::PX, 0}, {"border-top-width", "0", Unit::PX, 0},
		{"line-height", "0", Unit::NUMBER, 0}, {"line-height", "1.5", Unit::NUMBER, 1.5f}, {"line-height", "20px", Unit::PX, 20},
		{"line-height", "120%", Unit::PERCENT, 120}, {"opacity", "0.25", Unit::NUMBER, 0.25f},
		{"font-size", "10px", Unit::PX, 10}, {"font-size", "80%", Unit::PERCENT, 80}, {"font-weight", "550", Unit::NUMBER, 550},
		{"z-index", "-3", Unit::NUMBER, -3}, {"flex-grow", "2", Unit::NUMBER, 2}};
	for (const Case& c : accepted) {
		bool ok = false;
		Property p = Parse(c.property, c.value, &ok);
		EXPECT_TRUE(ok) << c.property << ": " << c.value;
		EXPECT_EQ(p.unit, c.unit) << c.property << ": " << c.value;
		EXPECT_FLOAT_EQ(p.Get<float>(), c.number) << c.property << ": " << c.value;
	}
	// A nonzero width needs its unit, with no space before it. Forms that the C library's number
	// parsing would accept, such as 0x10 and nan, are refused, and so is 1e99, which is beyond
	// what a float can hold. Otherwise valid units fail where the property does not list them, as
	// with 50% for opacity.
	const char* rejected[][2] = {{"width", "10"}, {"width", "px"}, {"width", "10 px"}, {"width", "10deg"}, {"width", "--5px"},
		{"width", "0x10px"}, {"width", "1e99px"}, {"opacity", "50%"}, {"opacity", "1px"}, {"border-top-width", "10%"},
		{"font-size", "big"}, {"width", ""}, {"margin-top", "inherit"}, {"width", "nanpx"}};
	for (auto& r : rejected) {
		bool ok = true;
		Parse(r[0], r[1], &ok);
		EXPECT_FALSE(ok) << r[0] << ": " << r[1];
	}
	// Which parser accepted the value is recorded.
	EXPECT_EQ(Parse("margin-top", "auto").parser_index, 0);
	// The index is the position in the property's own chain of parsers, tried in order: margin-top
	// tries its keywords first (0) and then lengths (1), whereas font-size has lengths at 0 and
	// percentages at 1.
	EXPECT_EQ(Parse("margin-top", "5px").parser_index, 1);
	EXPECT_EQ(Parse("font-size", "10px").parser_index, 0);
	EXPECT_EQ(Parse("font-size", "50%").parser_index, 1);
	EXPECT_EQ(Parse("nav-down", "#other").parser_index, 1);
	EXPECT_EQ(Parse("nav-down", "#other").Get<String>(), "#other");
	// Units are bit flags so that a set of them fits in one mask. DEG is 1 << 18, just above the
	// highest bit of LENGTH_PERCENT (bit 17), which agrees with 10deg being refused as a width.
	// Every bit of DP_SCALABLE_LENGTH also lies within LENGTH_PERCENT.
	EXPECT_EQ(int(Unit::DEG), 262144);
	EXPECT_EQ(int(Unit::TRANSFORM), 1 << 20);
	EXPECT_EQ(int(Unit::LENGTH_PERCENT), 0x3FBE0);
	EXPECT_EQ(int(Unit::DP_SCALABLE_LENGTH), 0x3E080);
}

TEST_F(PropertyTest, ColourForms) {
	// Short hex doubles each digit, so #f0c8 is ff 00 cc 88, or 255, 0, 204, 136. Percentages
	// round to nearest: 50% is 127.5 and becomes 128. Channels outside the range are clamped, 300
	// to 255 and -5 to 0. The alpha of rgba() runs from 0 to 255, but that of hsla() from 0 to 1,
	// so 0.5 gives 128.
	struct Case {
		const char* text;
		Colourb colour;
	} accepted[] = {{"#F0C", {255, 0, 204, 255}}, {"#f0c8", {255, 0, 204, 136}}, {"#123456", {0x12, 0x34, 0x56, 255}},
		{"#12345678", {0x12, 0x34, 0x56, 0x78}}, {"rgb(10, 20, 30)", {10, 20, 30, 255}},
		{"rgb(100%, 50%, 0%)", {255, 128, 0, 255}}, {"rgba(1, 2, 3, 128)", {1, 2, 3, 128}},
		{"rgb(300, -5, 7)", {255, 0, 7, 255}}, {"hsl(120, 100%, 25%)", {0, 128, 0, 255}},
		{"hsla(0, 100%, 50%, 0.5)", {255, 0, 0, 128}}, {"black", {0, 0, 0, 255}}, {"silver", {192, 192, 192, 255}},
		{"gray", {128, 128, 128, 255}}, {"grey", {128, 128, 128, 255}}, {"maroon", {128, 0, 0, 255}},
		{"orange", {255, 165, 0, 255}}, {"purple", {128, 0, 128, 255}}, {"fuchsia", {255, 0, 255, 255}},
		{"lime", {0, 255, 0, 255}}, {"olive", {128, 128, 0, 255}}, {"navy", {0, 0, 128, 255}}, {"teal", {0, 128, 128, 255}},
		{"aqua", {0, 255, 255, 255}}, {"transparent", {0, 0, 0, 0}}, {"Red", {255, 0, 0, 255}}};
	for (const Case& c : accepted) {
		bool ok = false;
		Property p = Parse("color", c.text, &ok);
		EXPECT_TRUE(ok) << c.text;
		EXPECT_EQ(p.unit, Unit::COLOUR) << c.text;
		Colourb got = p.Get<Colourb>();
		// The channels are cast to int for the message because they are bytes, which a stream
		// would print as characters.
		EXPECT_EQ(got, c.colour) << c.text << " gave " << int(got.red) << "," << int(got.green) << "," << int(got.blue) << ","
								 << int(got.alpha);
	}
	// Covers a wrong number of hex digits, a digit that isn't hex, too few arguments, an unclosed
	// parenthesis, a name the engine doesn't list and hsl() without percent signs.
	for (const char* text : {"#12345", "#12345g", "rgb(1, 2)", "rgba(1, 2, 3)", "rgb(1, 2, 3", "whitesmoke", "hsl(1, 2, 3)", ""}) {
		bool ok = true;
		Parse("color", text, &ok);
		EXPECT_FALSE(ok) << text;
	}
}

TEST_F(PropertyTest, TransformsKeepTheirPrimitivesInOrder) {
	// Order is part of the value, as moving and then turning gives another result than turning and
	// then moving; the list must therefore come out as it was written.
	Property p = Parse("transform", "translate(10px, 50%) rotate(45deg) scale(2)");
	ASSERT_EQ(p.unit, Unit::TRANSFORM);
	TransformPtr t = p.value.Get<TransformPtr>();
	ASSERT_TRUE(t);
	// Stops the test here on a wrong count, since the lines below index the primitives directly.
	// The type of each one tells which member holds its values.
	ASSERT_EQ(t->GetNumPrimitives(), 3);
	EXPECT_EQ(t->GetPrimitive(0).type, TransformPrimitive::TRANSLATE2D);
	EXPECT_EQ(t->GetPrimitive(0).translate_2d.values[0], NumericValue(10, Unit::PX));
	// A percentage stays unresolved because it depends on the size of the element, which parsing
	// doesn't know. For a 40px wide box it would later come to 20px.
	EXPECT_EQ(t->GetPrimitive(0).translate_2d.values[1], NumericValue(50, Unit::PERCENT));
	EXPECT_EQ(t->GetPrimitive(1).type, TransformPrimitive::ROTATE2D);
	// Angles, unlike lengths, are converted while parsing: 45deg is stored as pi / 4, about 0.785
	// radians.
	EXPECT_NEAR(t->GetPrimitive(1).rotate_2d.values[0], 3.14159265f / 4, 1e-6);
	EXPECT_EQ(t->GetPrimitive(2).type, TransformPrimitive::SCALE2D);
	// Reads the second axis on purpose: scale(2) names one factor and it has to be copied to both.
	EXPECT_EQ(t->GetPrimitive(2).scale_2d.values[1], 2.f);

	struct Case {
		const char* text;
		TransformPrimitive::Type type;
	} kinds[] = {{"translateX(5dp)", TransformPrimitive::TRANSLATEX}, {"translateY(-3px)", TransformPrimitive::TRANSLATEY},
		{"translate3d(1px, 2px, 3px)", TransformPrimitive::TRANSLATE3D}, {"scaleX(2)", TransformPrimitive::SCALEX},
		{"scale3d(1, 2, 3)", TransformPrimitive::SCALE3D}, {"rotate(1rad)", TransformPrimitive::ROTATE2D},
		{"rotateZ(0)", TransformPrimitive::ROTATEZ}, {"rotate3d(0, 0, 1, 90deg)", TransformPrimitive::ROTATE3D},
		{"skew(10deg, 20deg)", TransformPrimitive::SKEW2D}, {"skewY(5deg)", TransformPrimitive::SKEWY},
		{"matrix(1, 0, 0, 1, 5, 6)", TransformPrimitive::MATRIX2D}, {"perspective(100px)", TransformPrimitive::PERSPECTIVE}};
	for (const Case& c : kinds) {
		// Only the primitive's type is of interest here, so the parse result isn't captured; a
		// rejected text would show up as a null pointer and stop the test at the next line.
		// rotateZ(0) shows that a zero angle needs no unit.
		TransformPtr parsed = Parse("transform", c.text).value.Get<TransformPtr>();
		ASSERT_TRUE(parsed) << c.text;
		ASSERT_EQ(parsed->GetNumPrimitives(), 1) << c.text;
		EXPECT_EQ(parsed->GetPrimitive(0).type, c.type) << c.text;
	}
	EXPECT_EQ(Parse("transform", "translateX(5dp)").value.Get<TransformPtr>()->GetPrimitive(0).translate_x.values[0],
		NumericValue(5, Unit::DP));
	// The keyword none yields the same null pointer as the registered default, so an explicit none
	// can't be told from it by the pointer.
	EXPECT_EQ(Parse("transform", "none").value.Get<TransformPtr>(), nullptr);
	// A single fault rejects the whole value: an unknown function, a length given for an angle,
	// too many or too few arguments, a unit on a scale factor or a missing closing parenthesis.
	for (const char* bad : {"spin(3deg)", "rotate(10px)", "translate(1px, 2px, 3px)", "scale(1px)", "rotate(45deg", "matrix(1, 2)"}) {
		bool ok = true;
		Parse("transform", bad, &ok);
		EXPECT_FALSE(ok) << bad;
	}
	EXPECT_EQ(Transform::MakeProperty({Transforms::Rotate2D(90)}).unit, Unit::TRANSFORM);
}

TEST_F(PropertyTest, ShorthandsExpandByTheirType) {
	// Collects what a declaration stored as name and text. The map sorts by name, so the
	// comparisons don't depend on the order in which the dictionary hands out its entries, and
	// comparing whole maps also catches parts that were set by mistake.
	auto expand = [](const String& name, const String& value, bool* ok = nullptr) {
		PropertyDictionary d;
		bool parsed = StyleSheetSpecification::ParsePropertyDeclaration(d, name, value);
		if (ok)
			*ok = parsed;
		std::map<String, String> out;
		for (const auto& [id, p] : d.GetProperties())
			out[StyleSheetSpecification::GetPropertyName(id)] = p.ToString();
		return out;
	};
	using M = std::map<String, String>;
	// Box: 1, 2, 3 and 4 values.
	EXPECT_EQ(expand("margin", "1px"), (M{{"margin-top", "1px"}, {"margin-right", "1px"}, {"margin-bottom", "1px"}, {"margin-left", "1px"}}));
	EXPECT_EQ(expand("margin", "1px 2px"), (M{{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "1px"}, {"margin-left", "2px"}}));
	// With three values the left side, which has none of its own, copies the right one: 2px.
	EXPECT_EQ(expand("padding", "1px 2px 3px"),
		(M{{"padding-top", "1px"}, {"padding-right", "2px"}, {"padding-bottom", "3px"}, {"padding-left", "2px"}}));
	EXPECT_EQ(expand("border-radius", "1px 2px 3px 4px"),
		(M{{"border-top-left-radius", "1px"}, {"border-top-right-radius", "2px"}, {"border-bottom-right-radius", "3px"},
			{"border-bottom-left-radius", "4px"}}));
	bool ok = true;
	// A failing box shorthand stores nothing at all. In 1px red the first value is fine by itself,
	// yet no margin may be left behind.
	EXPECT_TRUE(expand("margin", "1px 2px 3px 4px 5px", &ok).empty());
	EXPECT_FALSE(ok);
	EXPECT_TRUE(expand("margin", "1px red", &ok).empty());
	EXPECT_FALSE(ok);
	// Fall-through: values go to the next item that takes them.
	EXPECT_EQ(expand("border-top", "red"), (M{{"border-top-color", "rgba(255,0,0,255)"}}));
	EXPECT_EQ(expand("border-top", "2px red"), (M{{"border-top-width", "2px"}, {"border-top-color", "rgba(255,0,0,255)"}}));
	// Items can be skipped but not revisited: italic goes to the style, 16px is no weight and so
	// passes on to the size, and the quoted name ends up as the family without its quotes. Skipped
	// items, here the weight, are left unset and not reset to their default.
	EXPECT_EQ(expand("font", "italic 16px \"My Font\""), (M{{"font-style", "italic"}, {"font-size", "16px"}, {"font-family", "My Font"}}));
	// The order of the items is fixed at width, then colour. Here red passes over the width and
	// takes the colour, after which no item is left for 2px, so the declaration fails as a whole.
	EXPECT_TRUE(expand("border-top", "red 2px", &ok).empty());
	EXPECT_FALSE(ok);
	EXPECT_EQ(expand("background", "PrimaryColorThatIsUnknown", &ok).size(), 0u);
	EXPECT_EQ(expand("flex-flow", "wrap"), (M{{"flex-wrap", "wrap"}}));
	// Replicate: the last value repeats.
	EXPECT_EQ(expand("overflow", "hidden"), (M{{"overflow-x", "hidden"}, {"overflow-y", "hidden"}}));
	EXPECT_EQ(expand("gap", "4px 8px"), (M{{"row-gap", "4px"}, {"column-gap", "8px"}}));
	// Repeating fills up missing values but doesn't drop surplus ones: gap has two items, so a
	// third value is an error.
	EXPECT_TRUE(expand("gap", "1px 2px 3px", &ok).empty());
	// Recursive repeat: each side gets the whole value.
	M border = expand("border", "2px red");
	// Four sides with a width and a colour each make eight entries.
	EXPECT_EQ(border.size(), 8u);
	EXPECT_EQ(border["border-left-width"], "2px");
	EXPECT_EQ(border["border-bottom-color"], "rgba(255,0,0,255)");
	// A lone 0 is a width and no colour, so only the four widths are set and the colours stay as
	// they were.
	EXPECT_EQ(expand("border", "0").size(), 4u);
	// Flex.
	EXPECT_EQ(expand("flex", "none"), (M{{"flex-grow", "0"}, {"flex-shrink", "0"}, {"flex-basis", "auto"}}));
	// A single number is the grow factor and also turns the basis into 0px, where auto keeps an
	// auto basis. Unlike the fall-through shorthands, flex fills in the parts that weren't
	// written.
	EXPECT_EQ(expand("flex", "2"), (M{{"flex-grow", "2"}, {"flex-shrink", "1"}, {"flex-basis", "0px"}}));
	EXPECT_EQ(expand("flex", "auto"), (M{{"flex-grow", "1"}, {"flex-shrink", "1"}, {"flex-basis", "auto"}}));
	// A lone 0 could be read as a grow factor or as a zero basis; the grow factor wins, so shrink
	// still becomes 1.
	EXPECT_EQ(expand("flex", "0"), (M{{"flex-grow", "0"}, {"flex-shrink", "1"}, {"flex-basis", "0px"}}));
	EXPECT_EQ(expand("flex", "2 3 40%"), (M{{"flex-grow", "2"}, {"flex-shrink", "3"}, {"flex-basis", "40%"}}));
	// Nav is a box of the four directions; strings keep their text.
	EXPECT_EQ(expand("nav", "auto none #a #b"), (M{{"nav-up", "auto"}, {"nav-right", "none"}, {"nav-down", "#a"}, {"nav-left", "#b"}}));
	// A semicolon ends the value; parentheses are not split.
	EXPECT_EQ(expand("margin", "3px; 9px"), (M{{"margin-top", "3px"}, {"margin-right", "3px"}, {"margin-bottom", "3px"}, {"margin-left", "3px"}}));
	// If the spaces inside rgb() split the value, the border colours would get the pieces of one
	// colour; it has to reach all four sides whole.
	EXPECT_EQ(expand("border-color", "rgb(1, 2, 3)").size(), 4u);
	EXPECT_EQ(expand("font-family", "\"Quoted Face\"; ignored"), (M{{"font-family", "Quoted Face"}}));
	EXPECT_EQ(Spec().GetShorthand(ShorthandId::Border)->type, ShorthandType::RecursiveRepeat);
}

TEST_F(PropertyTest, ElementsTakeShorthandsAndRemoveTheirParts) {
	ElementDocument* document = context->CreateDocument();
	Element* e = document->AppendChild(document->CreateElement("div"));
	EXPECT_TRUE(e->SetProperty("margin", "1px 2px"));
	// The element keeps the four parts and not the shorthand, which is why a single side can be
	// read by its id and why removing margin has to clear each of the four.
	EXPECT_EQ(e->GetLocalStyleProperties().size(), 4u);
	EXPECT_EQ(e->GetLocalProperty(PropertyId::MarginLeft)->ToString(), "2px");
	e->RemoveProperty("margin");
	EXPECT_EQ(e->GetLocalProperty("margin-left"), nullptr);
	EXPECT_TRUE(e->GetLocalStyleProperties().empty());
	EXPECT_FALSE(e->SetProperty("margin", "wide"));
	// The inline setter reports a bad value through its return value and in the log, where the
	// message quotes the declaration.
	EXPECT_TRUE(system.Logged("Syntax error parsing inline property declaration 'margin: wide;'"));
	EXPECT_FALSE(e->SetProperty("no-such-property", "1px"));
	EXPECT_FALSE(e->SetProperty(PropertyId::Invalid, Property(1.f, Unit::PX)));
	// Setting by id takes a finished Property and needs no text to parse. Both the specificity of
	// -1 and the link to the definition come from the call, as the Property passed in names only a
	// number and a unit.
	EXPECT_TRUE(e->SetProperty(PropertyId::Width, Property(50.f, Unit::PERCENT)));
	EXPECT_EQ(e->GetLocalProperty(PropertyId::Width)->specificity, -1);
	EXPECT_EQ(e->GetLocalProperty(PropertyId::Width)->definition, StyleSheetSpecification::GetProperty(PropertyId::Width));
}

namespace {
	// Accepts "theme" names before the built-in rules; everything else goes to the parser it wraps.
	class ThemeColourParser : public PropertyParser {
	public:
		// The wrapped parser is borrowed and never deleted here, so it has to outlive this object.
		explicit ThemeColourParser(PropertyParser* fallback) : fallback_(fallback) {}
		bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override {
			if (StringUtilities::ToLower(value) == "primary") {
				// Value and unit must be set together: the unit is what tells readers of the
				// property to take the value as a colour.
				property.value = Variant(Colourb(1, 2, 3, 4));
				property.unit = Unit::COLOUR;
				return true;
			}
			return fallback_->ParseValue(property, value, parameters);
		}

	private:
		PropertyParser* fallback_;
	};
} // namespace

TEST_F(PropertyTest, ParsersAreLookedUpByNameAndCanBeReplaced) {
	// Kept for two purposes: the replacement hands on what it doesn't know to it, and it is
	// registered again at the end.
	PropertyParser* original = StyleSheetSpecification::GetParser("color");
	ASSERT_NE(original, nullptr);
	EXPECT_EQ(StyleSheetSpecification::GetParser("no-such-parser"), nullptr);
	bool ok = true;
	// Shows that the name is unknown beforehand, so its acceptance further down can only come from
	// the replacement.
	Parse("color", "Primary", &ok);
	EXPECT_FALSE(ok);

	// This object lives on the stack while the registry holds its bare address, so the original
	// must be registered again before the test returns. The checks in between use EXPECT, which
	// carries on after a failure, so the restoring call is still reached.
	ThemeColourParser themed(original);
	ASSERT_TRUE(StyleSheetSpecification::RegisterParser("color", &themed));
	EXPECT_EQ(StyleSheetSpecification::GetParser("color"), &themed);
	// Every property defined with the "color" parser now takes the theme name.
	for (const char* property : {"color", "background-color", "border-top-color", "image-color", "caret-color"}) {
		Property p = Parse(property, "PRIMARY", &ok);
		EXPECT_TRUE(ok) << property;
		EXPECT_EQ(p.Get<Colourb>(), Colourb(1, 2, 3, 4)) << property;
	}
	EXPECT_EQ(Parse("color", "#fff").Get<Colourb>(), Colourb(255, 255, 255, 255));
	PropertyDictionary d;
	// Both routes are used in one declaration: primary is answered by the replacement and red by
	// the parser it wraps. With two values the second goes to right and left, hence the check on
	// the right side.
	EXPECT_TRUE(StyleSheetSpecification::ParsePropertyDeclaration(d, "border-color", "primary red"));
	EXPECT_EQ(d.GetProperty(PropertyId::BorderRightColor)->Get<Colourb>(), Colourb(255, 0, 0, 255));
	// The original object is untouched and can be put back.
	Property direct;
	EXPECT_FALSE(original->ParseValue(direct, "primary", {}));
	StyleSheetSpecification::RegisterParser("color", original);
	Parse("color", "primary", &ok);
	EXPECT_FALSE(ok);
	EXPECT_FALSE(StyleSheetSpecification::RegisterParser("color", nullptr));
}

TEST_F(PropertyTest, VariantsAndDictionaries) {
	// The type tells how the value is stored, while Get converts it on request, between numbers
	// and text in both directions.
	Variant number(42);
	EXPECT_EQ(number.GetType(), Variant::INT);
	EXPECT_EQ(number.Get<String>(), "42");
	EXPECT_EQ(number.Get<float>(), 42.f);
	EXPECT_EQ(Variant("2.5").Get<float>(), 2.5f);
	// When the text can't be converted, the argument of Get is returned, so a caller can choose a
	// fallback that it can recognise.
	EXPECT_EQ(Variant("text").Get<int>(7), 7);
	// Enumerators are stored as plain integers, the same form in which parsed keywords are kept.
	EXPECT_EQ(Variant(Style::Display::Flex).GetType(), Variant::INT);
	// A string literal has to be stored as text; as a pointer it could also convert to bool.
	EXPECT_EQ(Variant("x").GetType(), Variant::STRING);
	EXPECT_EQ(char(Variant::COLOURB), 'h');
	EXPECT_EQ(char(Variant::TRANSFORMPTR), 't');
	EXPECT_TRUE(Variant(true).Get<bool>());
	EXPECT_EQ(Variant(Colourb(1, 2, 3, 4)).Get<Colourb>(), Colourb(1, 2, 3, 4));

	Dictionary d;
	d["b"] = 1;
	d["a"] = "two";
	// The key b already exists, so emplace leaves it at 1 and adds no third entry. Iteration
	// follows insertion and not the alphabet, which is why b comes before a.
	d.emplace("b", 3);
	ASSERT_EQ(d.size(), 2u);
	EXPECT_EQ(d.begin()->first, "b");
	EXPECT_EQ(Get(d, "b", 0), 1);
	EXPECT_EQ(Get(d, "missing", 9), 9);
	EXPECT_EQ(GetIf(d, "a")->Get<String>(), "two");

	StringList items;
	// Items are trimmed, a comma inside quotes doesn't split and the quotes are kept. The empty
	// item between the two adjacent commas is kept too, so positions in the list match those in
	// the text.
	StringUtilities::ExpandString(items, " a , 'b, c' ,,d ");
	EXPECT_EQ(items, (StringList{"a", "'b, c'", "", "d"}));
	items.clear();
	StringUtilities::ExpandString(items, "single");
	EXPECT_EQ(items, StringList{"single"});
	EXPECT_EQ(GetVersion(), "6.1");
}
