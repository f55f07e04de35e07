/*
 * Turns the properties specified for an element into computed values: units become pixels,
 * keywords become enum values, and percentages that need a layout box stay percentages.
 * ComputeValues starts from defaults and the parent's inherited group, then settles font size and
 * line height, because other properties are measured against them. It then merges local properties
 * with the style-sheet definition in id order and hands each winner to Apply. Apply writes the
 * matching field, using a Resolver that carries the element's own font size and the
 * ResolveContext.
 */
#include "ElementStyle.h"
#include <RmlUi/Core/Transform.h>

namespace Rml {

// The result is in pixels. The dp ratio scales DP and the physical units but not PX, so 2 inches
// at a ratio of 1.5 give 2 * 96 * 1.5 = 288. The font_size argument matters for EM alone, and the
// caller decides whose size that is: the parent's for font-size, the element's own otherwise.
float ResolveLength(float n, Unit unit, float font_size, const ResolveContext& rc) {
	// One inch is 96 pixels as in CSS, so at ratio 1 a length of 12pt is 12 * 96 / 72 = 16 pixels.
	const float inch = 96.f * rc.dp_ratio;
	switch (unit) {
	case Unit::PX:
	case Unit::NUMBER: return n;
	case Unit::DP: return n * rc.dp_ratio;
	// Viewport units are hundredths of the viewport: 50vw in a viewport 1280 wide is 640.
	case Unit::VW: return n * rc.viewport.x * 0.01f;
	case Unit::VH: return n * rc.viewport.y * 0.01f;
	case Unit::EM: return n * font_size;
	case Unit::REM: return n * rc.root_font_size;
	case Unit::INCH: return n * inch;
	case Unit::CM: return n * inch / 2.54f;
	case Unit::MM: return n * inch / 25.4f;
	case Unit::PT: return n * inch / 72.f;
	case Unit::PC: return n * inch / 6.f;
	// PERCENT and KEYWORD end here as 0, so callers that give them a meaning must test for them
	// before calling.
	default: return 0.f;
	}
}

namespace {
	using namespace Style;

	// Keeps a reference to the context, so it must not outlive it. The font size is a copy and has
	// to be final when the resolver is made.
	struct Resolver {
		const ResolveContext& rc;
		float font_size;

		float Length(const Property& p) const { return ResolveLength(p.value.Get<float>(), p.unit, font_size, rc); }
		// A keyword of whatever value is taken as auto. A percentage is passed on unresolved,
		// because the size it refers to is not known here.
		LengthPercentageAuto LPA(const Property& p) const {
			if (p.unit == Unit::KEYWORD)
				return LengthPercentageAuto(LengthPercentageAuto::Auto);
			if (p.unit == Unit::PERCENT)
				return LengthPercentageAuto(LengthPercentageAuto::Percentage, p.value.Get<float>());
			return LengthPercentageAuto(LengthPercentageAuto::Length, Length(p));
		}
		// Has no keyword case: a keyword runs through Length and comes out as 0 pixels.
		LengthPercentage LP(const Property& p) const {
			if (p.unit == Unit::PERCENT)
				return LengthPercentage(LengthPercentage::Percentage, p.value.Get<float>());
			return LengthPercentage(LengthPercentage::Length, Length(p));
		}
		// A keyword means that there is no limit. FLT_MAX expresses that as an ordinary length, so
		// a comparison against the maximum needs no special case.
		LengthPercentage MaxSize(const Property& p) const {
			if (p.unit == Unit::KEYWORD)
				return LengthPercentage(LengthPercentage::Length, FLT_MAX);
			return LP(p);
		}
		// Origins: keywords are 0 %, 50 % and 100 %.
		LengthPercentage Origin(const Property& p) const {
			// The keyword's index is the multiplier, which works only while the indices run 0, 1,
			// 2 from the near edge to the far one.
			if (p.unit == Unit::KEYWORD)
				return LengthPercentage(LengthPercentage::Percentage, float(p.value.Get<int>()) * 50.f);
			return LP(p);
		}
		// An unchecked cast from the stored keyword index, so the order of the enum's values must
		// match the order in which the property's keywords are numbered.
		template <typename E> static E Keyword(const Property& p) { return E(p.value.Get<int>()); }
	};

	// Writes one property to its field. Fields reached through i are copied to child elements by
	// ComputeValues, while those in c start from defaults on each element. Apart from
	// vertical-align, which reads the line height, no case depends on another property having been
	// applied.
	void Apply(ComputedValues& v, PropertyId id, const Property& p, const Resolver& r) {
		CommonValues& c = v.common;
		InheritedValues& i = v.inherited;
		using Id = PropertyId;
		switch (id) {
		case Id::MarginTop: c.margin_top = r.LPA(p); break;
		case Id::MarginRight: c.margin_right = r.LPA(p); break;
		case Id::MarginBottom: c.margin_bottom = r.LPA(p); break;
		case Id::MarginLeft: c.margin_left = r.LPA(p); break;
		case Id::PaddingTop: c.padding_top = r.LP(p); break;
		case Id::PaddingRight: c.padding_right = r.LP(p); break;
		case Id::PaddingBottom: c.padding_bottom = r.LP(p); break;
		case Id::PaddingLeft: c.padding_left = r.LP(p); break;
		case Id::BorderTopWidth: c.border_top_width = r.Length(p); break;
		case Id::BorderRightWidth: c.border_right_width = r.Length(p); break;
		case Id::BorderBottomWidth: c.border_bottom_width = r.Length(p); break;
		case Id::BorderLeftWidth: c.border_left_width = r.Length(p); break;
		case Id::BorderTopColor: c.border_top_color = p.value.Get<Colourb>(); break;
		case Id::BorderRightColor: c.border_right_color = p.value.Get<Colourb>(); break;
		case Id::BorderBottomColor: c.border_bottom_color = p.value.Get<Colourb>(); break;
		case Id::BorderLeftColor: c.border_left_color = p.value.Get<Colourb>(); break;
		case Id::BorderTopLeftRadius: c.border_top_left_radius = r.Length(p); break;
		case Id::BorderTopRightRadius: c.border_top_right_radius = r.Length(p); break;
		case Id::BorderBottomRightRadius: c.border_bottom_right_radius = r.Length(p); break;
		case Id::BorderBottomLeftRadius: c.border_bottom_left_radius = r.Length(p); break;
		case Id::Display: c.display = r.Keyword<Display>(p); break;
		case Id::Position: c.position = r.Keyword<Position>(p); break;
		case Id::Top: c.top = r.LPA(p); break;
		case Id::Right: c.right = r.LPA(p); break;
		case Id::Bottom: c.bottom = r.LPA(p); break;
		case Id::Left: c.left = r.LPA(p); break;
		case Id::Float: c.float_ = r.Keyword<Float>(p); break;
		case Id::Clear: c.clear = r.Keyword<Clear>(p); break;
		case Id::BoxSizing: c.box_sizing = r.Keyword<BoxSizing>(p); break;
		case Id::ZIndex:
			c.z_index = p.unit == Unit::KEYWORD ? NumberAuto(NumberAuto::Auto) : NumberAuto(NumberAuto::Number, p.value.Get<float>());
			break;
		case Id::Width: c.width = r.LPA(p); break;
		case Id::MinWidth: c.min_width = r.LP(p); break;
		case Id::MaxWidth: c.max_width = r.MaxSize(p); break;
		case Id::Height: c.height = r.LPA(p); break;
		case Id::MinHeight: c.min_height = r.LP(p); break;
		case Id::MaxHeight: c.max_height = r.MaxSize(p); break;
		// Stores the pixel value together with what children inherit. A factor of 1.5 at font size
		// 20 gives 30 pixels and passes on 1.5, so a child with font size 10 gets 15. 150% is
		// turned into the same factor and behaves alike.
		case Id::LineHeight: {
			float n = p.value.Get<float>();
			if (p.unit == Unit::NUMBER)
				i.line_height = LineHeight(n * r.font_size, LineHeight::Number, n);
			else if (p.unit == Unit::PERCENT)
				i.line_height = LineHeight(n * 0.01f * r.font_size, LineHeight::Number, n * 0.01f);
			else {
				// A length passes on its pixels instead of a factor: 2em at font size 20 is 40
				// pixels here and stays 40 in a child with a smaller font.
				float px = r.Length(p);
				i.line_height = LineHeight(px, LineHeight::Length, px);
			}
			break;
		}
		// A percentage refers to the element's line height, so 50% of a 30 pixel line is 15. This
		// is why the line height must be in place before this case runs.
		case Id::VerticalAlign:
			if (p.unit == Unit::KEYWORD)
				c.vertical_align = VerticalAlign(VerticalAlign::Type(p.value.Get<int>()));
			else if (p.unit == Unit::PERCENT)
				c.vertical_align = VerticalAlign(p.value.Get<float>() * 0.01f * i.line_height.value);
			else
				c.vertical_align = VerticalAlign(r.Length(p));
			break;
		case Id::OverflowX: c.overflow_x = r.Keyword<Overflow>(p); break;
		case Id::OverflowY: c.overflow_y = r.Keyword<Overflow>(p); break;
		case Id::Clip:
			c.clip = p.unit == Unit::KEYWORD ? Clip(Clip::Type(p.value.Get<int>())) : Clip(Clip::Type::Number, p.value.Get<int>());
			break;
		case Id::Visibility: c.visibility = r.Keyword<Visibility>(p); break;
		case Id::BackgroundColor: c.background_color = p.value.Get<Colourb>(); break;
		case Id::Color: i.color = p.value.Get<Colourb>(); break;
		case Id::CaretColor:
			// With a keyword the flag is set and caret_color keeps the inherited colour, so the
			// flag has to be checked before the colour is used.
			i.caret_color_auto = p.unit == Unit::KEYWORD;
			if (!i.caret_color_auto)
				i.caret_color = p.value.Get<Colourb>();
			break;
		case Id::ImageColor: c.image_color = p.value.Get<Colourb>(); break;
		case Id::FontFamily: i.font_family = p.value.Get<String>(); break;
		case Id::FontStyle: i.font_style = r.Keyword<FontStyle>(p); break;
		// The weight is read as a float and cut to a 16-bit integer, so a fraction is dropped.
		case Id::FontWeight: i.font_weight = FontWeight(uint16_t(p.value.Get<float>())); break;
		// A keyword adds no spacing, which is the same as a length of 0.
		case Id::LetterSpacing: i.letter_spacing = p.unit == Unit::KEYWORD ? 0.f : r.Length(p); break;
		case Id::TextAlign: i.text_align = r.Keyword<TextAlign>(p); break;
		case Id::TextDecoration: i.text_decoration = r.Keyword<TextDecoration>(p); break;
		case Id::TextTransform: i.text_transform = r.Keyword<TextTransform>(p); break;
		case Id::WhiteSpace: i.white_space = r.Keyword<WhiteSpace>(p); break;
		case Id::WordBreak: i.word_break = r.Keyword<WordBreak>(p); break;
		case Id::RowGap: c.row_gap = r.LP(p); break;
		case Id::ColumnGap: c.column_gap = r.LP(p); break;
		case Id::Cursor: i.cursor = p.value.Get<String>(); break;
		case Id::Drag: c.drag = r.Keyword<Drag>(p); break;
		case Id::TabIndex: c.tab_index = r.Keyword<TabIndex>(p); break;
		case Id::ScrollbarMargin: c.scrollbar_margin = r.Length(p); break;
		case Id::OverscrollBehavior: c.overscroll_behavior = r.Keyword<OverscrollBehavior>(p); break;
		case Id::Perspective: c.perspective = p.unit == Unit::KEYWORD ? 0.f : r.Length(p); break;
		case Id::PerspectiveOriginX: c.perspective_origin_x = r.Origin(p); break;
		case Id::PerspectiveOriginY: c.perspective_origin_y = r.Origin(p); break;
		case Id::Transform:
			// The variant's type is tested before a reference to its content is taken. A value
			// that holds no transform pointer, such as a keyword, resets the field to null.
			c.transform = p.value.GetType() == Variant::TRANSFORMPTR ? p.value.GetReference<TransformPtr>() : nullptr;
			break;
		case Id::TransformOriginX: c.transform_origin_x = r.Origin(p); break;
		case Id::TransformOriginY: c.transform_origin_y = r.Origin(p); break;
		case Id::TransformOriginZ: c.transform_origin_z = r.Length(p); break;
		case Id::Opacity: i.opacity = p.value.Get<float>(); break;
		case Id::PointerEvents: i.pointer_events = r.Keyword<PointerEvents>(p); break;
		case Id::Focus: i.focus = r.Keyword<Focus>(p); break;
		case Id::AlignContent: c.align_content = r.Keyword<AlignContent>(p); break;
		case Id::AlignItems: c.align_items = r.Keyword<AlignItems>(p); break;
		case Id::AlignSelf: c.align_self = r.Keyword<AlignSelf>(p); break;
		case Id::FlexBasis: c.flex_basis = r.LPA(p); break;
		case Id::FlexDirection: c.flex_direction = r.Keyword<FlexDirection>(p); break;
		case Id::FlexGrow: c.flex_grow = p.value.Get<float>(); break;
		case Id::FlexShrink: c.flex_shrink = p.value.Get<float>(); break;
		case Id::FlexWrap: c.flex_wrap = r.Keyword<FlexWrap>(p); break;
		case Id::JustifyContent: c.justify_content = r.Keyword<JustifyContent>(p); break;
		case Id::RmlUi_Language: i.language = p.value.Get<String>(); break;
		case Id::RmlUi_Direction: i.direction = r.Keyword<Direction>(p); break;
		// Ids without a case are ignored. FontSize is one of them, since ComputeValues works it
		// out itself.
		default: break;
		}
	}
} // namespace

// Overwrites the common and inherited groups, so nothing of an earlier result in them survives.
// The parent's values must be up to date before this runs, so a tree is computed from the root
// down. A null parent means there is nothing to inherit from.
void ComputeValues(ComputedValues& values, const ComputedValues* parent, const ElementStyle& style, const ResolveContext& rc) {
	values.common = CommonValues();
	// Copies the whole inherited group, and properties specified on this element then replace
	// single fields of it.
	values.inherited = parent ? parent->inherited : InheritedValues();
	// Percentages and em in font-size refer to the parent's size, as the element's own is what is
	// being computed. Without a parent the base is 12.
	const float parent_font_size = parent ? parent->font_size() : 12.f;

	// Font size first: em lengths of the other properties depend on it.
	if (const Property* p = style.GetSpecified(PropertyId::FontSize)) {
		// Percent needs a branch of its own because ResolveLength would return 0 for it. With a
		// parent size of 16, both 150% and 1.5em give 24.
		if (p->unit == Unit::PERCENT)
			values.inherited.font_size = p->value.Get<float>() * 0.01f * parent_font_size;
		else if (p->unit == Unit::EM)
			values.inherited.font_size = p->value.Get<float>() * parent_font_size;
		else
			values.inherited.font_size = ResolveLength(p->value.Get<float>(), p->unit, parent_font_size, rc);
	}
	// Inherited line-height factors apply to this element's own font size.
	if (values.inherited.line_height.inherit_type == LineHeight::Number)
		values.inherited.line_height.value = values.inherited.line_height.inherit_value * values.inherited.font_size;

	// Made after the font size is final, because it takes a copy of it.
	Resolver resolver{rc, values.inherited.font_size};
	// Line height before vertical-align, whose percentages refer to it.
	if (const Property* p = style.GetSpecified(PropertyId::LineHeight))
		Apply(values, PropertyId::LineHeight, *p, resolver);

	// The merge below relies on both maps being iterated in ascending order of id. In another
	// order a property could be applied twice, and the definition's value could land on top of the
	// local one.
	const PropertyMap& local = style.local.GetProperties();
	const PropertyMap* defined = style.definition ? &style.definition->GetProperties().GetProperties() : nullptr;
	// Font size and line height are already done, so the merge passes over them.
	auto apply = [&](PropertyId id, const Property& p) {
		if (id != PropertyId::FontSize && id != PropertyId::LineHeight)
			Apply(values, id, p, resolver);
	};
	auto li = local.begin();
	// Walks both maps side by side so that an id found in both is applied once, with the local
	// value. With local ids 2 and 5 and definition ids 2 and 3, the calls are local 2, definition
	// 3, and then local 5 from the loop at the end.
	if (defined) {
		for (auto di = defined->begin(); di != defined->end(); ++di) {
			// Catches up with local ids that the definition does not have.
			while (li != local.end() && li->first < di->first) {
				apply(li->first, li->second);
				++li;
			}
			// Both have this id: the local value is applied, and moving li on keeps it from being
			// applied again.
			if (li != local.end() && li->first == di->first) {
				apply(li->first, li->second);
				++li;
			} else {
				apply(di->first, di->second);
			}
		}
	}
	// Handles local ids above the definition's last one, or the whole local map when there is no
	// definition.
	for (; li != local.end(); ++li)
		apply(li->first, li->second);
}

} // namespace Rml
