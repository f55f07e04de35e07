/*
 * This code holds the one table of style properties, shorthands and value parsers, and offers
 * static functions to extend it, query it and parse declarations with it. Everything lives in a
 * single file-level state, built on first use and dropped by Shutdown. Building runs in a fixed
 * order: parsers first, then the properties that name them, then the shorthands that name the
 * properties. The static functions at the end hold no logic beyond null checks. They fetch the
 * specification, which starts the build if needed, and forward the call to it.
 */
#include "PropertyParsers.h"
#include <RmlUi/Core/Log.h>
#include <RmlUi/Core/StyleSheetSpecification.h>

namespace Rml {

namespace {
	// Keeps the specification together with the parsers it points into, so that both go away in
	// one reset.
	struct SpecificationState {
		PropertySpecification specification;
		// Owns the built-in parsers only. The slots in the specification hold raw pointers, so a
		// parser must not be removed from here while its slot is still in use.
		std::vector<std::unique_ptr<PropertyParser>> own_parsers;
	};
	// Null before the first use and again after Shutdown. GetPropertySpecification relies on this
	// to know when it has to build.
	std::unique_ptr<SpecificationState> state;

	void RegisterBuiltInParsers(SpecificationState& s) {
		// The slot takes the raw pointer before ownership moves into own_parsers. After the move
		// the local pointer is null, so swapping these two steps would store null in the slot.
		auto add = [&](const char* name, std::unique_ptr<PropertyParser> parser) {
			s.specification.GetParserSlot(name, true)->parser = parser.get();
			s.own_parsers.push_back(std::move(parser));
		};
		add("number", std::make_unique<PropertyParserNumber>(Unit::NUMBER));
		// The defaults of scrollbar-margin and transform-origin-z are a bare 0 and name this
		// parser, so it has to cope with a zero that carries no unit.
		add("length", std::make_unique<PropertyParserNumber>(Unit::LENGTH, Unit::PX));
		add("length_percent", std::make_unique<PropertyParserNumber>(Unit::LENGTH_PERCENT, Unit::PX));
		add("number_percent", std::make_unique<PropertyParserNumber>(Unit::NUMBER_PERCENT));
		add("number_length_percent", std::make_unique<PropertyParserNumber>(Unit::NUMBER_LENGTH_PERCENT));
		add("angle", std::make_unique<PropertyParserNumber>(Unit::ANGLE, Unit::RAD));
		// No property below names resolution, nor angle, ratio, number_percent or color_stop_list.
		// They can still be fetched by name through GetParser.
		add("resolution", std::make_unique<PropertyParserNumber>(Unit::X));
		add("keyword", std::make_unique<PropertyParserKeyword>());
		add("string", std::make_unique<PropertyParserString>());
		add("color", std::make_unique<PropertyParserColour>());
		add("transform", std::make_unique<PropertyParserTransform>());
		add("ratio", std::make_unique<PropertyParserRatio>());
		// These seven names share one class and differ only in the unit and the label passed in.
		// They need slots because properties such as transition, decorator and box-shadow name
		// them below.
		add("transition", std::make_unique<PropertyParserUnsupported>(Unit::TRANSITION, "Transition"));
		add("animation", std::make_unique<PropertyParserUnsupported>(Unit::ANIMATION, "Animation"));
		add("decorator", std::make_unique<PropertyParserUnsupported>(Unit::DECORATOR, "Decorator"));
		add("filter", std::make_unique<PropertyParserUnsupported>(Unit::FILTER, "Filter"));
		add("font_effect", std::make_unique<PropertyParserUnsupported>(Unit::UNKNOWN, "Font effect"));
		add("color_stop_list", std::make_unique<PropertyParserUnsupported>(Unit::COLORSTOPLIST, "Colour stop list"));
		add("box_shadow", std::make_unique<PropertyParserUnsupported>(Unit::UNKNOWN, "Box shadow"));
	}

	// Fills the table with the default properties, then the shorthands over them. A property gets
	// its id, name, default text and two flags, and the chained calls add the parsers that accept
	// its values and the base for relative ones.
	void RegisterDefaultProperties(PropertySpecification& s) {
		using Id = PropertyId;
		using RT = RelativeTarget;
		// Puts the id first for readability. The two flags are easy to swap, as both are bool:
		// inherited comes first, then whether a change forces layout. The returned reference is
		// what the AddParser chains work on.
		auto reg = [&](Id id, const char* name, const char* def, bool inherited, bool layout) -> PropertyDefinition& {
			return s.RegisterProperty(name, def, inherited, layout, id);
		};

		// The order of these arrays must match the order of the ids, because the loop computes
		// each id as the first one plus i. With i = 2, MarginTop + 2 is paired with
		// "margin-bottom". Reordering either side would bind names to the wrong ids without a
		// compile error.
		const char* margins[] = {"margin-top", "margin-right", "margin-bottom", "margin-left"};
		const char* paddings[] = {"padding-top", "padding-right", "padding-bottom", "padding-left"};
		const char* border_widths[] = {"border-top-width", "border-right-width", "border-bottom-width", "border-left-width"};
		const char* border_colours[] = {"border-top-color", "border-right-color", "border-bottom-color", "border-left-color"};
		// Corners run clockwise from the top left, and the ids from BorderTopLeftRadius onwards
		// have to follow the same order.
		const char* radii[] = {"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
			"border-bottom-left-radius"};
		for (int i = 0; i < 4; i++) {
			// Margins take auto, while paddings accept lengths and percentages only. Percentages
			// refer to the width of the containing block on all four sides, top and bottom
			// included, as in CSS: 10% of a 300px wide block is 30px above as well as beside.
			reg(Id(int(Id::MarginTop) + i), margins[i], "0px", false, true)
				.AddParser("keyword", "auto")
				.AddParser("length_percent")
				.SetRelativeTarget(RT::ContainingBlockWidth);
			reg(Id(int(Id::PaddingTop) + i), paddings[i], "0px", false, true)
				.AddParser("length_percent")
				.SetRelativeTarget(RT::ContainingBlockWidth);
			// Border widths take part in layout and carry that flag. The colours and radii after
			// them change only the painting, so theirs is false.
			reg(Id(int(Id::BorderTopWidth) + i), border_widths[i], "0px", false, true).AddParser("length");
			reg(Id(int(Id::BorderTopColor) + i), border_colours[i], "black", false, false).AddParser("color");
			reg(Id(int(Id::BorderTopLeftRadius) + i), radii[i], "0px", false, false).AddParser("length");
		}

		// The adjacent string literals join into one keyword list, so the comma and space at the
		// end of the first piece must stay. Without them table-row and table-row-group would run
		// together.
		reg(Id::Display, "display", "inline", false, true)
			.AddParser("keyword", "none, block, inline, inline-block, flow-root, flex, inline-flex, table, inline-table, table-row, "
								  "table-row-group, table-column, table-column-group, table-cell");
		reg(Id::Position, "position", "static", false, true).AddParser("keyword", "static, relative, absolute, fixed");
		// The four offsets do not carry the layout flag, unlike width and height. Percentages of
		// top and bottom refer to the height of the containing block, those of left and right to
		// its width.
		reg(Id::Top, "top", "auto", false, false).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::Right, "right", "auto", false, false).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockWidth);
		reg(Id::Bottom, "bottom", "auto", false, false).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::Left, "left", "auto", false, false).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockWidth);
		reg(Id::Float, "float", "none", false, true).AddParser("keyword", "none, left, right");
		reg(Id::Clear, "clear", "none", false, true).AddParser("keyword", "none, left, right, both");
		reg(Id::BoxSizing, "box-sizing", "content-box", false, true).AddParser("keyword", "content-box, border-box");
		reg(Id::ZIndex, "z-index", "auto", false, false).AddParser("keyword", "auto").AddParser("number");
		reg(Id::Width, "width", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockWidth);
		// The lower limit needs no keyword, since 0px already means no limit. The upper limit has
		// no such length and uses the keyword none instead.
		reg(Id::MinWidth, "min-width", "0px", false, true).AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockWidth);
		reg(Id::MaxWidth, "max-width", "none", false, true).AddParser("keyword", "none").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockWidth);
		reg(Id::Height, "height", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::MinHeight, "min-height", "0px", false, true).AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::MaxHeight, "max-height", "none", false, true).AddParser("keyword", "none").AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		// The default is a plain number, a multiple of the font size: 1.2 at a font size of 20px
		// gives 24px. Percentages use the same base.
		reg(Id::LineHeight, "line-height", "1.2", true, true).AddParser("number_length_percent").SetRelativeTarget(RT::FontSize);
		// Percentages refer to the line height, not to the containing block: 50% with a line
		// height of 20px is a shift of 10px.
		reg(Id::VerticalAlign, "vertical-align", "baseline", false, true)
			.AddParser("keyword", "baseline, middle, sub, super, text-top, text-bottom, top, center, bottom")
			.AddParser("length_percent")
			.SetRelativeTarget(RT::LineHeight);
		reg(Id::OverflowX, "overflow-x", "visible", false, true).AddParser("keyword", "visible, hidden, auto, scroll");
		reg(Id::OverflowY, "overflow-y", "visible", false, true).AddParser("keyword", "visible, hidden, auto, scroll");
		reg(Id::Clip, "clip", "auto", false, false).AddParser("keyword", "auto, none, always").AddParser("number");
		reg(Id::Visibility, "visibility", "visible", false, false).AddParser("keyword", "visible, hidden");
		reg(Id::BackgroundColor, "background-color", "transparent", false, false).AddParser("color");
		reg(Id::Color, "color", "white", true, false).AddParser("color");
		// Needs the keyword next to the colour parser because its default, auto, is not a colour.
		reg(Id::CaretColor, "caret-color", "auto", true, false).AddParser("keyword", "auto").AddParser("color");
		reg(Id::ImageColor, "image-color", "white", false, false).AddParser("color");
		reg(Id::FontFamily, "font-family", "", true, true).AddParser("string");
		reg(Id::FontStyle, "font-style", "normal", true, true).AddParser("keyword", "normal, italic");
		// The keywords carry explicit values so that they lie on the same scale as plain numbers.
		// FontEngine::Find later subtracts such weights from those of the faces, which works only
		// while bold means 700 and normal means 400.
		reg(Id::FontWeight, "font-weight", "normal", true, true).AddParser("keyword", "normal=400, bold=700").AddParser("number");
		// Percentages refer to the font size of the parent, since the element's own size is what
		// is being computed: 150% under a parent of 12px gives 18px.
		reg(Id::FontSize, "font-size", "12px", true, true)
			.AddParser("length")
			.AddParser("length_percent")
			.SetRelativeTarget(RT::ParentFontSize);
		reg(Id::LetterSpacing, "letter-spacing", "normal", true, true).AddParser("keyword", "normal").AddParser("length");
		reg(Id::TextAlign, "text-align", "left", true, true).AddParser("keyword", "left, right, center, justify");
		// Inherited but without the layout flag, as a line drawn along the text leaves its size
		// alone. The neighbouring text properties can change widths or line breaks and do carry
		// the flag.
		reg(Id::TextDecoration, "text-decoration", "none", true, false).AddParser("keyword", "none, underline, overline, line-through");
		reg(Id::TextTransform, "text-transform", "none", true, true).AddParser("keyword", "none, capitalize, uppercase, lowercase");
		reg(Id::WhiteSpace, "white-space", "normal", true, true).AddParser("keyword", "normal, pre, nowrap, pre-wrap, pre-line");
		reg(Id::WordBreak, "word-break", "normal", true, true).AddParser("keyword", "normal, break-all, break-word");
		reg(Id::RowGap, "row-gap", "0px", false, true).AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::ColumnGap, "column-gap", "0px", false, true).AddParser("length_percent").SetRelativeTarget(RT::ContainingBlockHeight);
		reg(Id::Cursor, "cursor", "", true, false).AddParser("string");
		reg(Id::Drag, "drag", "none", false, false).AddParser("keyword", "none, drag, drag-drop, block, clone");
		reg(Id::TabIndex, "tab-index", "none", false, false).AddParser("keyword", "none, auto");
		reg(Id::ScrollbarMargin, "scrollbar-margin", "0", false, false).AddParser("length");
		reg(Id::OverscrollBehavior, "overscroll-behavior", "auto", false, false).AddParser("keyword", "auto, contain");
		reg(Id::Perspective, "perspective", "none", false, false).AddParser("keyword", "none").AddParser("length");
		// The two axes are separate properties with keywords of their own: left and right exist
		// only for x, top and bottom only for y. The transform origin below is split in the same
		// way and adds a z part, which takes only lengths.
		reg(Id::PerspectiveOriginX, "perspective-origin-x", "50%", false, false)
			.AddParser("keyword", "left, center, right")
			.AddParser("length_percent");
		reg(Id::PerspectiveOriginY, "perspective-origin-y", "50%", false, false)
			.AddParser("keyword", "top, center, bottom")
			.AddParser("length_percent");
		reg(Id::Transform, "transform", "none", false, false).AddParser("transform");
		reg(Id::TransformOriginX, "transform-origin-x", "50%", false, false)
			.AddParser("keyword", "left, center, right")
			.AddParser("length_percent");
		reg(Id::TransformOriginY, "transform-origin-y", "50%", false, false)
			.AddParser("keyword", "top, center, bottom")
			.AddParser("length_percent");
		reg(Id::TransformOriginZ, "transform-origin-z", "0", false, false).AddParser("length");
		reg(Id::Transition, "transition", "none", false, false).AddParser("transition");
		reg(Id::Animation, "animation", "none", false, false).AddParser("animation");
		// Marked as inherited here, which differs from CSS, where opacity is not an inherited
		// property.
		reg(Id::Opacity, "opacity", "1", true, false).AddParser("number");
		reg(Id::PointerEvents, "pointer-events", "auto", true, false).AddParser("keyword", "none, auto");
		reg(Id::Focus, "focus", "auto", true, false).AddParser("keyword", "none, auto");
		reg(Id::Decorator, "decorator", "", false, false).AddParser("decorator");
		// Shares the parser of decorator, so a change to that parser affects both properties.
		reg(Id::MaskImage, "mask-image", "", false, false).AddParser("decorator");
		reg(Id::FontEffect, "font-effect", "", true, false).AddParser("font_effect");
		reg(Id::Filter, "filter", "", false, false).AddParser("filter", "filter");
		reg(Id::BackdropFilter, "backdrop-filter", "", false, false).AddParser("filter");
		reg(Id::BoxShadow, "box-shadow", "none", false, false).AddParser("box_shadow");
		reg(Id::FillImage, "fill-image", "", false, false).AddParser("string");
		reg(Id::AlignContent, "align-content", "stretch", false, true)
			.AddParser("keyword", "flex-start, flex-end, center, space-between, space-around, space-evenly, stretch");
		reg(Id::AlignItems, "align-items", "stretch", false, true).AddParser("keyword", "flex-start, flex-end, center, baseline, stretch");
		// Repeats the keywords of align-items and puts auto in front, which in CSS means that the
		// item follows the align-items value of its container.
		reg(Id::AlignSelf, "align-self", "auto", false, true).AddParser("keyword", "auto, flex-start, flex-end, center, baseline, stretch");
		// No relative target is set. The base of a percentage here depends on the direction of the
		// flex container, its width for row and its height for column, so no single fixed target
		// would fit.
		reg(Id::FlexBasis, "flex-basis", "auto", false, true).AddParser("keyword", "auto").AddParser("length_percent");
		reg(Id::FlexDirection, "flex-direction", "row", false, true).AddParser("keyword", "row, row-reverse, column, column-reverse");
		reg(Id::FlexGrow, "flex-grow", "0", false, true).AddParser("number");
		reg(Id::FlexShrink, "flex-shrink", "1", false, true).AddParser("number");
		reg(Id::FlexWrap, "flex-wrap", "nowrap", false, true).AddParser("keyword", "nowrap, wrap, wrap-reverse");
		reg(Id::JustifyContent, "justify-content", "flex-start", false, true)
			.AddParser("keyword", "flex-start, flex-end, center, space-between, space-around, space-evenly");
		// As with the box sides, these names must keep the order of the ids from NavUp onwards.
		// The keyword parser is added before the string parser so that a word like auto can be
		// recognised before it is taken as free text.
		const char* navs[] = {"nav-up", "nav-right", "nav-down", "nav-left"};
		for (int i = 0; i < 4; i++)
			reg(Id(int(Id::NavUp) + i), navs[i], "none", false, false)
				.AddParser("keyword", "none, auto, horizontal, vertical")
				.AddParser("string");
		// Language and direction are inherited and force layout, because both can change how text
		// is shaped and so how wide it is.
		reg(Id::RmlUi_Language, "--rmlui-language", "", true, true).AddParser("string");
		reg(Id::RmlUi_Direction, "--rmlui-direction", "auto", true, true).AddParser("keyword", "auto, ltr, rtl");

		using SI = ShorthandId;
		using ST = ShorthandType;
		// Shorthands come after all the properties because they refer to them by name. A Box
		// shorthand spreads one to four values in the CSS order of top, right, bottom, left:
		// "margin: 1px 2px" gives 1px above and below and 2px at the sides. The order of the names
		// in the list therefore matters.
		s.RegisterShorthand("margin", "margin-top, margin-right, margin-bottom, margin-left", ST::Box, SI::Margin);
		s.RegisterShorthand("padding", "padding-top, padding-right, padding-bottom, padding-left", ST::Box, SI::Padding);
		s.RegisterShorthand("border-width", "border-top-width, border-right-width, border-bottom-width, border-left-width", ST::Box,
			SI::BorderWidth);
		s.RegisterShorthand("border-color", "border-top-color, border-right-color, border-bottom-color, border-left-color", ST::Box,
			SI::BorderColor);
		// FallThrough hands the values to the listed properties in turn, and a value that one
		// property does not accept moves on to the next. In "border-top: red" the width refuses
		// red, so it reaches the colour.
		s.RegisterShorthand("border-top", "border-top-width, border-top-color", ST::FallThrough, SI::BorderTop);
		s.RegisterShorthand("border-right", "border-right-width, border-right-color", ST::FallThrough, SI::BorderRight);
		s.RegisterShorthand("border-bottom", "border-bottom-width, border-bottom-color", ST::FallThrough, SI::BorderBottom);
		s.RegisterShorthand("border-left", "border-left-width, border-left-color", ST::FallThrough, SI::BorderLeft);
		// Its parts are themselves shorthands, so the four border sides must be registered above
		// it. Each part receives the whole value: "border: 1px red" ends up setting four widths
		// and four colours.
		s.RegisterShorthand("border", "border-top, border-right, border-bottom, border-left", ST::RecursiveRepeat, SI::Border);
		s.RegisterShorthand("border-radius",
			"border-top-left-radius, border-top-right-radius, border-bottom-right-radius, border-bottom-left-radius", ST::Box,
			SI::BorderRadius);
		// With Replicate a single value serves both axes, so "overflow: hidden" sets overflow-x
		// and overflow-y. Two values are given out in the listed order.
		s.RegisterShorthand("overflow", "overflow-x, overflow-y", ST::Replicate, SI::Overflow);
		s.RegisterShorthand("background", "background-color", ST::FallThrough, SI::Background);
		// The order decides which property gets a value first. In "font: bold 16px Arial" the
		// style accepts only normal and italic, so bold falls through to the weight, 16px goes to
		// the size and Arial to the family. The family comes last because its string parser is the
		// least selective.
		s.RegisterShorthand("font", "font-style, font-weight, font-size, font-family", ST::FallThrough, SI::Font);
		s.RegisterShorthand("gap", "row-gap, column-gap", ST::Replicate, SI::Gap);
		s.RegisterShorthand("perspective-origin", "perspective-origin-x, perspective-origin-y", ST::FallThrough, SI::PerspectiveOrigin);
		s.RegisterShorthand("transform-origin", "transform-origin-x, transform-origin-y, transform-origin-z", ST::FallThrough,
			SI::TransformOrigin);
		// Has a type of its own because CSS gives flex special forms, such as none for "0 0 auto",
		// that handing out values in order cannot express.
		s.RegisterShorthand("flex", "flex-grow, flex-shrink, flex-basis", ST::Flex, SI::Flex);
		s.RegisterShorthand("flex-flow", "flex-direction, flex-wrap", ST::FallThrough, SI::FlexFlow);
		s.RegisterShorthand("nav", "nav-up, nav-right, nav-down, nav-left", ST::Box, SI::Nav);
	}
} // namespace

// Calling it again while the state exists changes nothing, so properties registered in the
// meantime are kept. The state is stored before it is filled, hence a nested call during
// registration finds it and does not start a second build.
bool StyleSheetSpecification::Initialise() {
	if (state)
		return true;
	state = std::make_unique<SpecificationState>();
	// Has to run before the properties, whose AddParser calls refer to these parsers by name.
	RegisterBuiltInParsers(*state);
	RegisterDefaultProperties(state->specification);
	return true;
}

// Drops the custom registrations together with the defaults. Pointers and references obtained from
// the functions below must not be used afterwards, and the next call to one of them builds a fresh
// table with the defaults only.
void StyleSheetSpecification::Shutdown() { state.reset(); }

// The single way to the table for the functions below. It builds the table on demand, so none of
// them needs an earlier Initialise.
PropertySpecification& StyleSheetSpecification::GetPropertySpecification() {
	if (!state)
		Initialise();
	return state->specification;
}

// Stores only the raw pointer and does not take ownership, unlike the built-in parsers. The caller
// must keep the parser alive for as long as the table can use it. An existing name gets its slot's
// parser replaced, built-in names included. A null parser is refused and changes nothing.
bool StyleSheetSpecification::RegisterParser(const String& parser_name, PropertyParser* parser) {
	if (!parser)
		return false;
	GetPropertySpecification().GetParserSlot(parser_name, true)->parser = parser;
	return true;
}

// Passes false where registration passes true, and an unknown name gives null, so callers have to
// check the result.
PropertyParser* StyleSheetSpecification::GetParser(const String& parser_name) {
	auto* slot = GetPropertySpecification().GetParserSlot(parser_name, false);
	return slot ? slot->parser : nullptr;
}

// Passes no id, whereas the defaults above are registered under fixed ones. The returned reference
// must still be given its parsers by the caller.
PropertyDefinition& StyleSheetSpecification::RegisterProperty(const String& property_name, const String& default_value,
	bool inherited, bool forces_layout) {
	return GetPropertySpecification().RegisterProperty(property_name, default_value, inherited, forces_layout);
}
const PropertyDefinition* StyleSheetSpecification::GetProperty(const String& name) { return GetPropertySpecification().GetProperty(name); }
const PropertyDefinition* StyleSheetSpecification::GetProperty(PropertyId id) { return GetPropertySpecification().GetProperty(id); }
PropertyId StyleSheetSpecification::GetPropertyId(const String& name) { return GetPropertySpecification().GetPropertyId(name); }
const String& StyleSheetSpecification::GetPropertyName(PropertyId id) { return GetPropertySpecification().GetPropertyName(id); }
const PropertyIdSet& StyleSheetSpecification::GetRegisteredProperties() { return GetPropertySpecification().GetRegisteredProperties(); }
const PropertyIdSet& StyleSheetSpecification::GetRegisteredInheritedProperties() {
	return GetPropertySpecification().GetRegisteredInheritedProperties();
}
const PropertyIdSet& StyleSheetSpecification::GetRegisteredPropertiesForcingLayout() {
	return GetPropertySpecification().GetRegisteredPropertiesForcingLayout();
}
// Also registers without a fixed id. The returned id is the handle for later lookups, and the
// named properties should be registered first, as with the defaults.
ShorthandId StyleSheetSpecification::RegisterShorthand(const String& name, const String& property_names, ShorthandType type) {
	return GetPropertySpecification().RegisterShorthand(name, property_names, type);
}
const ShorthandDefinition* StyleSheetSpecification::GetShorthand(const String& name) { return GetPropertySpecification().GetShorthand(name); }
const ShorthandDefinition* StyleSheetSpecification::GetShorthand(ShorthandId id) { return GetPropertySpecification().GetShorthand(id); }
ShorthandId StyleSheetSpecification::GetShorthandId(const String& name) { return GetPropertySpecification().GetShorthandId(name); }
const String& StyleSheetSpecification::GetShorthandName(ShorthandId id) { return GetPropertySpecification().GetShorthandName(id); }
// This overload finds the property by name and the next one by id. Both pass the dictionary on to
// receive the result and return the specification's verdict unchanged.
bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, const String& name, const String& value) {
	return GetPropertySpecification().ParsePropertyDeclaration(dictionary, name, value);
}
bool StyleSheetSpecification::ParsePropertyDeclaration(PropertyDictionary& dictionary, PropertyId id, const String& value) {
	return GetPropertySpecification().ParsePropertyDeclaration(dictionary, id, value);
}

} // namespace Rml
