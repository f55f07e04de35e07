/*
 * Holds the resolved style of an element in two plain groups and reads it through accessors.
 * Values in the inherited group pass from parent to child, so they can be copied or compared as
 * one block; values in the common group begin at their defaults on every element. The accessors
 * hide which group a value lives in, and nearly all simply return the stored field; the caret
 * colour and the transform test derive their answer. Member initialisers supply the starting
 * values, so a freshly made object is already a complete style.
 */
#pragma once
#include "StyleTypes.h"
#include "Types.h"
#include <cfloat>

namespace Rml {
namespace Style {

	// Values inherited by children unless they specify their own.
	struct InheritedValues {
		// A plain float, so relative sizes must already be turned into px before they are stored
		// here.
		float font_size = 12.f;
		LineHeight line_height;
		float letter_spacing = 0.f;
		// Being in this group, opacity passes to children like the text colour does.
		float opacity = 1.f;
		Colourb color = Colourb(255, 255, 255, 255);
		// While this is true, the caret_color below is ignored and the text colour is used. The
		// flag itself is inherited, so a child that changes only its colour also gets a matching
		// caret.
		bool caret_color_auto = true;
		Colourb caret_color = Colourb(255, 255, 255, 255);
		// This string, the cursor and the language start empty, meaning no value has been given.
		String font_family;
		String cursor;
		String language;
		FontStyle font_style = FontStyle::Normal;
		FontWeight font_weight = FontWeight::Normal;
		TextAlign text_align = TextAlign::Left;
		TextDecoration text_decoration = TextDecoration::None;
		TextTransform text_transform = TextTransform::None;
		WhiteSpace white_space = WhiteSpace::Normal;
		WordBreak word_break = WordBreak::Normal;
		PointerEvents pointer_events = PointerEvents::Auto;
		Focus focus = Focus::Auto;
		Direction direction = Direction::Auto;
		// Compares every field, strings included, and picks up newly added fields by itself.
		// Floats are compared exactly, so even a tiny difference makes two sets unequal. A new
		// field needs a type that has its own equality operator.
		bool operator==(const InheritedValues&) const = default;
	};

	// Values that start from the property defaults on every element.
	struct CommonValues {
		// Margins carry a unit because they may be auto or a percentage, which cannot be settled
		// until layout knows the containing size. The start value is a length of 0, not auto.
		Margin margin_top{LengthPercentageAuto::Length, 0}, margin_right{LengthPercentageAuto::Length, 0},
			margin_bottom{LengthPercentageAuto::Length, 0}, margin_left{LengthPercentageAuto::Length, 0};
		Padding padding_top, padding_right, padding_bottom, padding_left;
		// Border widths are bare floats in px: unlike margin and padding, they have no way to hold
		// a percentage.
		float border_top_width = 0, border_right_width = 0, border_bottom_width = 0, border_left_width = 0;
		// The default colour is opaque black, but with the default width of 0 there is no border
		// to show it.
		Colourb border_top_color{0, 0, 0, 255}, border_right_color{0, 0, 0, 255}, border_bottom_color{0, 0, 0, 255},
			border_left_color{0, 0, 0, 255};
		// Radii are also plain px, with a single value per corner, so a corner cannot have
		// different horizontal and vertical radii.
		float border_top_left_radius = 0, border_top_right_radius = 0, border_bottom_right_radius = 0,
			  border_bottom_left_radius = 0;
		Display display = Display::Inline;
		Position position = Position::Static;
		// One type serves all four sides, while the accessors return Right, Bottom and Left; these
		// types must therefore stay the same or convertible.
		Top top, right, bottom, left;
		Float float_ = Float::None;
		Clear clear = Clear::None;
		BoxSizing box_sizing = BoxSizing::ContentBox;
		ZIndex z_index;
		Width width;
		MinWidth min_width;
		// FLT_MAX stands for no limit. Taking the smaller of 500 and this value leaves 500, so
		// clamping needs no special case; max_height works the same way.
		MaxWidth max_width{LengthPercentage::Length, FLT_MAX};
		Height height;
		MinHeight min_height;
		MaxHeight max_height{LengthPercentage::Length, FLT_MAX};
		VerticalAlign vertical_align;
		Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
		Clip clip;
		Visibility visibility = Visibility::Visible;
		// Alpha 0 makes the default background fully transparent.
		Colourb background_color{0, 0, 0, 0};
		Colourb image_color{255, 255, 255, 255};
		RowGap row_gap;
		ColumnGap column_gap;
		Drag drag = Drag::None;
		TabIndex tab_index = TabIndex::None;
		float scrollbar_margin = 0;
		OverscrollBehavior overscroll_behavior = OverscrollBehavior::Auto;
		float perspective = 0; // 0 means none
		// Percentages of 50 on both axes put the origin in the middle: 100 px across for a box 200
		// px wide. The transform origin below starts there too.
		PerspectiveOrigin perspective_origin_x{LengthPercentage::Percentage, 50.f};
		PerspectiveOrigin perspective_origin_y{LengthPercentage::Percentage, 50.f};
		TransformPtr transform;
		TransformOrigin transform_origin_x{LengthPercentage::Percentage, 50.f};
		TransformOrigin transform_origin_y{LengthPercentage::Percentage, 50.f};
		// Only a length in px, since a flat box has no depth for a percentage to refer to.
		float transform_origin_z = 0;
		AlignContent align_content = AlignContent::Stretch;
		AlignItems align_items = AlignItems::Stretch;
		// Under flexbox rules, Auto defers to the align_items of the parent container.
		AlignSelf align_self = AlignSelf::Auto;
		FlexBasis flex_basis;
		FlexDirection flex_direction = FlexDirection::Row;
		// With grow 0 and shrink 1, flex items do not take up spare room but do give way when
		// space is short. Two items of 200 px in a 300 px row each lose 50 px and end at 150, if
		// their minimum sizes allow it.
		float flex_grow = 0;
		float flex_shrink = 1;
		FlexWrap flex_wrap = FlexWrap::Nowrap;
		JustifyContent justify_content = JustifyContent::FlexStart;
	};

} // namespace Style

// Resolved style of one element: lengths in px, percentages kept where layout resolves them.
class ComputedValues {
public:
	// Box
	Style::Margin margin_top() const { return common.margin_top; }
	Style::Margin margin_right() const { return common.margin_right; }
	Style::Margin margin_bottom() const { return common.margin_bottom; }
	Style::Margin margin_left() const { return common.margin_left; }
	Style::Padding padding_top() const { return common.padding_top; }
	Style::Padding padding_right() const { return common.padding_right; }
	Style::Padding padding_bottom() const { return common.padding_bottom; }
	Style::Padding padding_left() const { return common.padding_left; }
	float border_top_width() const { return common.border_top_width; }
	float border_right_width() const { return common.border_right_width; }
	float border_bottom_width() const { return common.border_bottom_width; }
	float border_left_width() const { return common.border_left_width; }
	Colourb border_top_color() const { return common.border_top_color; }
	Colourb border_right_color() const { return common.border_right_color; }
	Colourb border_bottom_color() const { return common.border_bottom_color; }
	Colourb border_left_color() const { return common.border_left_color; }
	float border_top_left_radius() const { return common.border_top_left_radius; }
	float border_top_right_radius() const { return common.border_top_right_radius; }
	float border_bottom_right_radius() const { return common.border_bottom_right_radius; }
	float border_bottom_left_radius() const { return common.border_bottom_left_radius; }
	Style::Display display() const { return common.display; }
	Style::Position position() const { return common.position; }
	Style::Top top() const { return common.top; }
	Style::Right right() const { return common.right; }
	Style::Bottom bottom() const { return common.bottom; }
	Style::Left left() const { return common.left; }
	// The trailing underscore is needed because float is a keyword.
	Style::Float float_() const { return common.float_; }
	Style::Clear clear() const { return common.clear; }
	Style::BoxSizing box_sizing() const { return common.box_sizing; }
	Style::ZIndex z_index() const { return common.z_index; }
	Style::Width width() const { return common.width; }
	Style::MinWidth min_width() const { return common.min_width; }
	Style::MaxWidth max_width() const { return common.max_width; }
	Style::Height height() const { return common.height; }
	Style::MinHeight min_height() const { return common.min_height; }
	Style::MaxHeight max_height() const { return common.max_height; }
	// Listed among the box values but read from the inherited group, as line height passes down
	// with the text style.
	Style::LineHeight line_height() const { return inherited.line_height; }
	Style::VerticalAlign vertical_align() const { return common.vertical_align; }
	Style::Overflow overflow_x() const { return common.overflow_x; }
	Style::Overflow overflow_y() const { return common.overflow_y; }
	Style::Clip clip() const { return common.clip; }
	Style::Visibility visibility() const { return common.visibility; }
	// Paint
	Colourb background_color() const { return common.background_color; }
	Colourb color() const { return inherited.color; }
	bool caret_color_auto() const { return inherited.caret_color_auto; }
	// Resolves auto at the time of reading, so callers get a usable colour without testing the
	// flag. With red text and auto set the result is red, whatever the stored caret colour is.
	Colourb caret_color() const { return inherited.caret_color_auto ? inherited.color : inherited.caret_color; }
	Colourb image_color() const { return common.image_color; }
	float opacity() const { return inherited.opacity; }
	// Text
	const String& font_family() const { return inherited.font_family; }
	Style::FontStyle font_style() const { return inherited.font_style; }
	Style::FontWeight font_weight() const { return inherited.font_weight; }
	float font_size() const { return inherited.font_size; }
	float letter_spacing() const { return inherited.letter_spacing; }
	Style::TextAlign text_align() const { return inherited.text_align; }
	Style::TextDecoration text_decoration() const { return inherited.text_decoration; }
	Style::TextTransform text_transform() const { return inherited.text_transform; }
	Style::WhiteSpace white_space() const { return inherited.white_space; }
	Style::WordBreak word_break() const { return inherited.word_break; }
	// Returns a reference into this object, as the other string accessors do; copy it if it must
	// outlive the element or a style change.
	const String& language() const { return inherited.language; }
	Style::Direction direction() const { return inherited.direction; }
	// Flex
	Style::RowGap row_gap() const { return common.row_gap; }
	Style::ColumnGap column_gap() const { return common.column_gap; }
	Style::AlignContent align_content() const { return common.align_content; }
	Style::AlignItems align_items() const { return common.align_items; }
	Style::AlignSelf align_self() const { return common.align_self; }
	Style::FlexBasis flex_basis() const { return common.flex_basis; }
	Style::FlexDirection flex_direction() const { return common.flex_direction; }
	float flex_grow() const { return common.flex_grow; }
	float flex_shrink() const { return common.flex_shrink; }
	Style::FlexWrap flex_wrap() const { return common.flex_wrap; }
	Style::JustifyContent justify_content() const { return common.justify_content; }
	// Interaction
	const String& cursor() const { return inherited.cursor; }
	Style::Drag drag() const { return common.drag; }
	Style::TabIndex tab_index() const { return common.tab_index; }
	Style::PointerEvents pointer_events() const { return inherited.pointer_events; }
	Style::Focus focus() const { return inherited.focus; }
	float scrollbar_margin() const { return common.scrollbar_margin; }
	Style::OverscrollBehavior overscroll_behavior() const { return common.overscroll_behavior; }
	// Transforms
	float perspective() const { return common.perspective; }
	Style::PerspectiveOrigin perspective_origin_x() const { return common.perspective_origin_x; }
	Style::PerspectiveOrigin perspective_origin_y() const { return common.perspective_origin_y; }
	const TransformPtr& transform() const { return common.transform; }
	// A null transform means none is set. Perspective is not considered, so an element with only a
	// perspective gives false.
	bool has_local_transform() const { return common.transform != nullptr; }
	Style::TransformOrigin transform_origin_x() const { return common.transform_origin_x; }
	Style::TransformOrigin transform_origin_y() const { return common.transform_origin_y; }
	float transform_origin_z() const { return common.transform_origin_z; }

	// Both groups are public so that they can be filled or copied whole. Code that reads a style
	// should prefer the accessors, since a direct read of caret_color misses the auto case.
	Style::InheritedValues inherited;
	Style::CommonValues common;
};

} // namespace Rml
