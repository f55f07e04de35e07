/*
 * Gives style values their C++ types: small enums for keywords, and structs that pair a tag with a
 * number where a property takes more than keywords. The number has to be read according to its
 * tag. Equality is memberwise, so tag and number both count. The aliases at the end name shared
 * structs, so Margin and Width are one type and overloads cannot tell them apart.
 */
#pragma once
#include <cstdint>

namespace Rml {
namespace Style {

	// Enumerator values equal the keyword indices of the properties.
	enum class Display : uint8_t {
		// The order is part of the contract. InlineBlock is 3, so a new entry placed before it
		// would make keyword index 3 mean something else.
		None, Block, Inline, InlineBlock, FlowRoot, Flex, InlineFlex, Table, InlineTable, TableRow, TableRowGroup,
		TableColumn, TableColumnGroup, TableCell
	};
	enum class Position : uint8_t { Static, Relative, Absolute, Fixed };
	enum class Float : uint8_t { None, Left, Right };
	enum class Clear : uint8_t { None, Left, Right, Both };
	enum class BoxSizing : uint8_t { ContentBox, BorderBox };
	enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
	enum class Visibility : uint8_t { Visible, Hidden };
	enum class FontStyle : uint8_t { Normal, Italic };
	// Holds the weight itself, and 700 would not fit in eight bits. The fixed underlying type also
	// lets a cast such as FontWeight(600) carry a weight that has no enumerator.
	enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };
	enum class TextAlign : uint8_t { Left, Right, Center, Justify };
	enum class TextDecoration : uint8_t { None, Underline, Overline, LineThrough };
	enum class TextTransform : uint8_t { None, Capitalize, Uppercase, Lowercase };
	enum class WhiteSpace : uint8_t { Normal, Pre, Nowrap, Prewrap, Preline };
	enum class WordBreak : uint8_t { Normal, BreakAll, BreakWord };
	enum class Drag : uint8_t { None, Drag, DragDrop, Block, Clone };
	enum class TabIndex : uint8_t { None, Auto };
	enum class Focus : uint8_t { None, Auto };
	enum class PointerEvents : uint8_t { None, Auto };
	enum class OverscrollBehavior : uint8_t { Auto, Contain };
	enum class OriginX : uint8_t { Left, Center, Right };
	enum class OriginY : uint8_t { Top, Center, Bottom };
	enum class AlignContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly, Stretch };
	enum class AlignItems : uint8_t { FlexStart, FlexEnd, Center, Baseline, Stretch };
	enum class AlignSelf : uint8_t { Auto, FlexStart, FlexEnd, Center, Baseline, Stretch };
	enum class FlexDirection : uint8_t { Row, RowReverse, Column, ColumnReverse };
	enum class FlexWrap : uint8_t { Nowrap, Wrap, WrapReverse };
	enum class JustifyContent : uint8_t { FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly };
	enum class Nav : uint8_t { None, Auto, Horizontal, Vertical };
	enum class Direction : uint8_t { Auto, Ltr, Rtl };
	enum class CaretColorType : uint8_t { Auto };

	struct VerticalAlign {
		enum Type : uint8_t { Baseline, Middle, Sub, Super, TextTop, TextBottom, Top, Center, Bottom, Length };
		VerticalAlign(Type t = Baseline) : type(t) {}
		// A bare number becomes a length: VerticalAlign(4.f) has type Length and value 4, while
		// VerticalAlign(Top) picks the other constructor and leaves value at 0.
		VerticalAlign(float v) : type(Length), value(v) {}
		Type type;
		float value = 0;
		bool operator==(const VerticalAlign&) const = default;
	};

	struct Clip {
		enum class Type : uint8_t { Auto, None, Always, Number };
		// The number takes part in equality whatever the type, so Clip(Type::None, 1) differs from
		// Clip(Type::None). Leave it at 0 unless the type is Number.
		Clip(Type t = Type::Auto, int n = 0) : type(t), number(n) {}
		Type type;
		int number;
		bool operator==(const Clip&) const = default;
	};

	struct LengthPercentageAuto {
		// Length is 1 here but 0 in LengthPercentage, so tags must be translated by name and not
		// cast from one struct to the other.
		enum Type : uint8_t { Auto, Length, Percentage };
		LengthPercentageAuto(Type t = Auto, float v = 0) : type(t), value(v) {}
		Type type;
		float value;
		bool operator==(const LengthPercentageAuto&) const = default;
	};
	struct LengthPercentage {
		enum Type : uint8_t { Length, Percentage };
		// There is no Auto in this struct; the default is a length of zero.
		LengthPercentage(Type t = Length, float v = 0) : type(t), value(v) {}
		Type type;
		float value;
		bool operator==(const LengthPercentage&) const = default;
	};
	struct NumberAuto {
		enum Type : uint8_t { Auto, Number };
		// Auto normally carries 0. Two Auto values with different numbers would compare unequal.
		NumberAuto(Type t = Auto, float v = 0) : type(t), value(v) {}
		Type type;
		float value;
		bool operator==(const NumberAuto&) const = default;
	};

	using Margin = LengthPercentageAuto;
	using Padding = LengthPercentage;
	using Top = LengthPercentageAuto;
	using Right = LengthPercentageAuto;
	using Bottom = LengthPercentageAuto;
	using Left = LengthPercentageAuto;
	using Width = LengthPercentageAuto;
	using Height = LengthPercentageAuto;
	using MinWidth = LengthPercentage;
	using MinHeight = LengthPercentage;
	using MaxWidth = LengthPercentage;
	using MaxHeight = LengthPercentage;
	using FlexBasis = LengthPercentageAuto;
	using RowGap = LengthPercentage;
	using ColumnGap = LengthPercentage;
	using ZIndex = NumberAuto;
	using PerspectiveOrigin = LengthPercentage;
	using TransformOrigin = LengthPercentage;

	// Keeps the height together with what a child inherits. In CSS a plain number is inherited as
	// a factor, so a child with another font size works out its own height, whereas a length is
	// inherited as it is.
	struct LineHeight {
		enum InheritType : uint8_t { Number, Length };
		LineHeight() = default;
		LineHeight(float v, InheritType t, float inherit) : value(v), inherit_type(t), inherit_value(inherit) {}
		// The defaults agree with each other: 12 times the factor 1.2 below gives 14.4.
		float value = 12.f * 1.2f;
		InheritType inherit_type = Number;
		float inherit_value = 1.2f;
		bool operator==(const LineHeight&) const = default;
	};

} // namespace Style
} // namespace Rml
