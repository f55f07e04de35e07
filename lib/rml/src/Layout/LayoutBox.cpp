/*
 * Turns computed style into the numbers that layout works with, and answers questions about
 * elements before they are placed. ResolveBoxMetrics gathers margins, borders, paddings and
 * content sizes into a BoxMetrics; the caller then settles a content size, with the clamps held
 * there, and MakeBox packs both into a Box. MaxContentWidth builds on the same metrics and
 * recurses through the children to find a preferred width. A negative base size means "not known
 * yet" throughout, so percentages of it resolve to nothing, zero or no limit.
 */
#include "InlineFormattingContext.h"
#include "Scrollbars.h"
#include "LayoutState.h"
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <algorithm>
#include <cfloat>

namespace Rml {

// An empty result stands for auto, so callers can tell it from a real length of 0. A percentage of
// an unknown (negative) base counts as auto too: 50% of 200 gives 100, 50% of -1 gives nothing.
std::optional<float> ResolveLength(Style::LengthPercentageAuto value, float base) {
	switch (value.type) {
	case Style::LengthPercentageAuto::Auto: return std::nullopt;
	case Style::LengthPercentageAuto::Length: return value.value;
	case Style::LengthPercentageAuto::Percentage:
		if (base < 0)
			return std::nullopt;
		return value.value * 0.01f * base;
	}
	return std::nullopt;
}

// For properties that have no auto, so an unknown base has to yield a number, and that number is
// 0.
static float ResolveLp(Style::LengthPercentage value, float base) {
	if (value.type == Style::LengthPercentage::Length)
		return value.value;
	return base < 0 ? 0.f : value.value * 0.01f * base;
}

// The minimum is applied last and so wins when the two conflict: min 100 and max 50 give 100.
float BoxMetrics::ClampWidth(float w) const { return std::max(min_width, std::min(w, max_width)); }
float BoxMetrics::ClampHeight(float h) const { return std::max(min_height, std::min(h, max_height)); }

BoxMetrics ResolveBoxMetrics(const Element* element, float cw, float ch) {
	const ComputedValues& v = element->GetComputedValues();
	BoxMetrics m;
	// Percentages of margins and paddings on every side refer to the containing block's width.
	const Style::Margin margins[4] = {v.margin_top(), v.margin_right(), v.margin_bottom(), v.margin_left()};
	for (int i = 0; i < 4; i++) {
		m.margin_auto[i] = margins[i].type == Style::Margin::Auto;
		// An auto margin counts as 0 here; margin_auto remembers it so that the caller can hand
		// out free space later.
		m.margin[i] = ResolveLength(margins[i], std::max(cw, 0.f)).value_or(0.f);
	}
	const Style::Padding paddings[4] = {v.padding_top(), v.padding_right(), v.padding_bottom(), v.padding_left()};
	for (int i = 0; i < 4; i++)
		m.padding[i] = std::max(0.f, ResolveLp(paddings[i], std::max(cw, 0.f)));
	m.border[0] = v.border_top_width();
	m.border[1] = v.border_right_width();
	m.border[2] = v.border_bottom_width();
	m.border[3] = v.border_left_width();

	// Specified sizes and clamps apply to the box that box-sizing names; keep them as content sizes.
	const bool border_box = v.box_sizing() == Style::BoxSizing::BorderBox;
	const float h_edges = m.HorizontalEdges(), v_edges = m.VerticalEdges();
	// With border-box, a size of 100 and edges of 30 leave 70 of content; a size of 20 leaves 0
	// rather than -10.
	auto to_content = [&](float size, float edges) { return border_box ? std::max(0.f, size - edges) : std::max(0.f, size); };
	if (auto w = ResolveLength(v.width(), cw))
		m.width = to_content(*w, h_edges);
	if (auto h = ResolveLength(v.height(), ch))
		m.height = to_content(*h, v_edges);
	// Replaced elements (images, SVG) give an auto width or height from their own size and ratio.
	if (!m.width || !m.height) {
		Vector2f dims;
		float ratio = 0;
		// These are content sizes already, so they skip to_content. One known side sets the other
		// through the ratio of width to height: height 50 at ratio 2 gives width 100. Without a
		// ratio the element's own dimension is used.
		if (const_cast<Element*>(element)->GetIntrinsicDimensions(dims, ratio)) {
			if (!m.width && !m.height) {
				m.width = dims.x;
				m.height = dims.y;
			} else if (!m.width)
				m.width = ratio > 0 ? *m.height * ratio : dims.x;
			else
				m.height = ratio > 0 ? *m.width / ratio : dims.y;
		}
	}
	m.min_width = to_content(ResolveLp(v.min_width(), cw), h_edges);
	m.min_height = ch < 0 && v.min_height().type == Style::LengthPercentage::Percentage ? 0.f
																						   : to_content(ResolveLp(v.min_height(), ch), v_edges);
	Style::MaxWidth max_w = v.max_width();
	// A percentage of an unknown width must mean no limit. ResolveLp would return 0 for it, and
	// ClampWidth would then shrink the box to its minimum.
	m.max_width = max_w.type == Style::LengthPercentage::Length && max_w.value == FLT_MAX ? FLT_MAX
		: max_w.type == Style::LengthPercentage::Percentage && cw < 0                    ? FLT_MAX
																						 : to_content(ResolveLp(max_w, cw), h_edges);
	Style::MaxHeight max_h = v.max_height();
	m.max_height = max_h.type == Style::LengthPercentage::Length && max_h.value == FLT_MAX ? FLT_MAX
		: max_h.type == Style::LengthPercentage::Percentage && ch < 0                     ? FLT_MAX
																						  : to_content(ResolveLp(max_h, ch), v_edges);
	return m;
}

// The edges array follows the top, right, bottom, left order of the BoxMetrics arrays; both must
// change together.
Box MakeBox(const BoxMetrics& m, Vector2f content) {
	Box box(content);
	const BoxEdge edges[4] = {BoxEdge::Top, BoxEdge::Right, BoxEdge::Bottom, BoxEdge::Left};
	for (int i = 0; i < 4; i++) {
		box.SetEdge(BoxArea::Margin, edges[i], m.margin[i]);
		box.SetEdge(BoxArea::Border, edges[i], m.border[i]);
		box.SetEdge(BoxArea::Padding, edges[i], m.padding[i]);
	}
	return box;
}

bool IsBlockLevel(Style::Display d) {
	using D = Style::Display;
	return d == D::Block || d == D::FlowRoot || d == D::Flex || d == D::Table || d == D::TableRow || d == D::TableRowGroup ||
		d == D::TableColumn || d == D::TableColumnGroup || d == D::TableCell;
}

bool IsOutOfFlow(const ComputedValues& v) {
	return v.position() == Style::Position::Absolute || v.position() == Style::Position::Fixed;
}

bool EstablishesFormattingContext(Element* e) {
	const ComputedValues& v = e->GetComputedValues();
	if (e->IsDocumentElement() || IsOutOfFlow(v))
		return true;
	if (v.display() == Style::Display::FlowRoot || v.display() == Style::Display::Flex || v.display() == Style::Display::InlineBlock ||
		v.display() == Style::Display::InlineFlex)
		return true;
	if (v.overflow_x() != Style::Overflow::Visible || v.overflow_y() != Style::Overflow::Visible)
		return true;
	// A child of a flex container counts whatever its own display is.
	Element* parent = e->GetParentNode();
	if (parent) {
		Style::Display pd = parent->GetComputedValues().display();
		if (pd == Style::Display::Flex || pd == Style::Display::InlineFlex)
			return true;
	}
	return false;
}

// The result is an outer width, with padding, border and horizontal margins included, so a caller
// that wants the content width must take those off again. cw serves only the element's own
// percentages.
float MaxContentWidth(Element* e, float cw) {
	const ComputedValues& v = e->GetComputedValues();
	// Text reports 0 because its container measures it, through InlineFormattingContext, together
	// with its neighbours.
	if (v.display() == Style::Display::None || dynamic_cast<ElementText*>(e))
		return 0.f;
	BoxMetrics m = ResolveBoxMetrics(e, cw, -1);
	float content = 0;
	if (m.width) {
		content = *m.width;
	} else {
		const bool row_flex = (v.display() == Style::Display::Flex || v.display() == Style::Display::InlineFlex) &&
			(v.flex_direction() == Style::FlexDirection::Row || v.flex_direction() == Style::FlexDirection::RowReverse);
		int in_flow = 0;
		for (int i = 0; i < e->GetNumChildren(true); i++) {
			Element* child = e->GetChild(i);
			if (IsOutOfFlow(child->GetComputedValues()) || child->GetComputedValues().display() == Style::Display::None ||
				IsScrollbarElement(child))
				continue;
			const bool flex = v.display() == Style::Display::Flex || v.display() == Style::Display::InlineFlex;
			if (flex && dynamic_cast<ElementText*>(child)) {
				// Text in a flex container is an item of its own.
				LayoutState scratch;
				// Measuring gets a throwaway state, so nothing it records reaches the real pass.
				float w = InlineFormattingContext(scratch, e).MaxContentWidth(i, i + 1);
				content = row_flex ? content + w : std::max(content, w);
				in_flow++;
				continue;
			}
			if (!flex && !IsBlockLevel(child->GetComputedValues().display())) {
				int end = i + 1;
				// Consecutive children that are not block-level share lines, so they are measured
				// as one run; taken singly, their widths would never add up.
				while (end < e->GetNumChildren(true) && !IsBlockLevel(e->GetChild(end)->GetComputedValues().display()))
					end++;
				LayoutState scratch;
				content = std::max(content, InlineFormattingContext(scratch, e).MaxContentWidth(i, end));
				in_flow++;
				// The loop's own increment then lands on the child that ended the run.
				i = end - 1;
				continue;
			}
			// The child's containing width is what is being computed, so it is passed as unknown:
			// a percentage width acts as auto and percentage paddings as 0.
			float w = MaxContentWidth(child, -1);
			content = row_flex ? content + w : std::max(content, w);
			in_flow++;
		}
		// Gaps lie between items only: three items with a gap of 10 add 20. A percentage gap adds
		// nothing here.
		if (row_flex && in_flow > 1 && v.column_gap().type == Style::LengthPercentage::Length)
			content += v.column_gap().value * float(in_flow - 1);
	}
	// The limits are content sizes, so clamping comes before the edges are added.
	content = m.ClampWidth(content);
	return content + m.HorizontalEdges() + m.margin[1] + m.margin[3];
}

} // namespace Rml

namespace Rml {

// Left wins over right and top over bottom when both are set. The opposite sides push backwards:
// right 10 alone gives x = -10.
Vector2f RelativeShift(const Element* e, float cw, float ch) {
	const ComputedValues& v = e->GetComputedValues();
	if (v.position() != Style::Position::Relative)
		return Vector2f();
	Vector2f shift;
	if (auto left = ResolveLength(v.left(), cw))
		shift.x = *left;
	else if (auto right = ResolveLength(v.right(), cw))
		shift.x = -*right;
	if (auto top = ResolveLength(v.top(), ch))
		shift.y = *top;
	else if (auto bottom = ResolveLength(v.bottom(), ch))
		shift.y = -*bottom;
	return shift;
}

} // namespace Rml
