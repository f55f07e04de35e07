#include "LayoutEngine.h"
#include "BlockFormattingContext.h"
#include "FlexFormattingContext.h"
#include "LayoutNode.h"
#include "Scrollbars.h"
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <algorithm>

namespace Rml {

namespace {

	float FormatFlow(LayoutState& state, Element* element, const ContentArea& area) {
		Style::Display d = element->GetComputedValues().display();
		if (d == Style::Display::Flex || d == Style::Display::InlineFlex)
			return FlexFormattingContext(state, element).Run(area);
		return BlockFormattingContext(state, element).Run(area);
	}

	// How far the children reach right of the content box's left edge.
	float ContentReach(LayoutState& state, Element* element, float content_x) {
		float reach = 0;
		for (int i = 0; i < element->GetNumChildren(); i++) {
			const LayoutGeometry* g = state.Find(element->GetChild(i));
			if (!g || !g->laid_out)
				continue;
			reach = std::max(reach, g->border_position.x + g->box.GetSize(BoxArea::Border).x + g->box.GetEdge(BoxArea::Margin, BoxEdge::Right) -
					content_x);
		}
		return reach;
	}

	// A scroll container with overflow auto lays out again with a bar once its content overflows;
	// the bars take their thickness from the content box.
	float FormatScrollContainer(LayoutState& state, Element* element, const ContentArea& area) {
		const ComputedValues& v = element->GetComputedValues();
		bool bars[2] = {v.overflow_y() == Style::Overflow::Scroll, v.overflow_x() == Style::Overflow::Scroll};
		const BoxMetrics m = ResolveBoxMetrics(element, area.width, area.height);
		const float padding_width = area.width + m.padding[1] + m.padding[3];
		float result = 0;
		for (int attempt = 0; attempt < 3; attempt++) {
			const float vertical = bars[0] ? ScrollbarThickness(element, kVerticalBar, padding_width) : 0.f;
			const float horizontal = bars[1] ? ScrollbarThickness(element, kHorizontalBar, padding_width) : 0.f;
			ContentArea inner = area;
			inner.width = std::max(0.f, area.width - vertical);
			if (inner.height >= 0)
				inner.height = std::max(0.f, inner.height - horizontal);
			if (inner.max_height < FLT_MAX)
				inner.max_height = std::max(0.f, inner.max_height - horizontal);
			result = FormatFlow(state, element, inner);
			const float available = inner.height >= 0 ? inner.height : inner.max_height;
			const bool need_vertical = !bars[0] && v.overflow_y() == Style::Overflow::Auto && result > available + 0.5f;
			const bool need_horizontal =
				!bars[1] && v.overflow_x() == Style::Overflow::Auto && ContentReach(state, element, inner.x) > inner.width + 0.5f;
			if (!need_vertical && !need_horizontal) {
				EnableScrollbars(element, bars[0], bars[1]);
				// Under an auto height the horizontal bar adds its own room below the content.
				return result + (area.height < 0 ? horizontal : 0.f);
			}
			bars[0] = bars[0] || need_vertical;
			bars[1] = bars[1] || need_horizontal;
		}
		EnableScrollbars(element, bars[0], bars[1]);
		return result;
	}

} // namespace

namespace {
	void SetBaseline(LayoutState& state, Element* element, std::optional<float> baseline) {
		if (baseline)
			state.baselines[element] = *baseline;
		else
			state.baselines.erase(element);
	}
} // namespace

float FormatChildren(LayoutState& state, Element* element, const ContentArea& area) {
	LayoutNode& node = element->GetLayoutNode();
	// A clean subtree laid out for the same area keeps the boxes of the last pass: they hang on
	// offsets relative to this element, so only this element moves.
	if (!state.full && !node.dirty && node.has_format && !node.absolute_escapes && node.format.width == area.width &&
		node.format.height == area.height && node.format.max_height == area.max_height && node.format.inset == area.inset) {
		state.formats[element] = {area.width, area.height, area.max_height, area.inset, node.format.result, node.format.baseline, true};
		SetBaseline(state, element, node.format.baseline);
		return node.format.result;
	}
	state.baselines.erase(element);
	const float result = HasScrollbars(element->GetComputedValues()) ? FormatScrollContainer(state, element, area)
																	  : (EnableScrollbars(element, false, false), FormatFlow(state, element, area));
	std::optional<float> baseline;
	if (auto it = state.baselines.find(element); it != state.baselines.end())
		baseline = it->second;
	state.formats[element] = {area.width, area.height, area.max_height, area.inset, result, baseline, false};
	// A few sizes are kept: an item measured, then placed at its flexed size, then measured again.
	auto same = [&](const LayoutNode::Measure& known) {
		return known.width == area.width && known.height == area.height && known.max_height == area.max_height;
	};
	if (std::none_of(node.measures.begin(), node.measures.end(), same)) {
		if (node.measures.size() >= 8)
			node.measures.erase(node.measures.begin());
		node.measures.push_back({area.width, area.height, area.max_height, result, baseline});
	}
	return result;
}

float FormatBox(LayoutState& state, Element* element, const BoxMetrics& m, Vector2f border_position, float content_width,
	float content_height, bool measure) {
	if (measure) {
		// Auto heights depend on the subtree and the area only; they hold while the subtree stays clean.
		const LayoutNode& node = element->GetLayoutNode();
		const float max_height = content_height >= 0 ? FLT_MAX : m.max_height;
		for (const LayoutNode::Measure& known : node.measures)
			if (known.width == content_width && known.height == content_height && known.max_height == max_height) {
				SetBaseline(state, element, known.baseline);
				return content_height >= 0 ? content_height : m.ClampHeight(known.result);
			}
	}
	LayoutGeometry& g = state.Get(element);
	g.laid_out = true;
	g.border_position = border_position;
	ContentArea area{border_position.x + m.border[3] + m.padding[3], border_position.y + m.border[0] + m.padding[0], content_width,
		content_height, content_height >= 0 ? FLT_MAX : m.max_height, Vector2f(m.border[3] + m.padding[3], m.border[0] + m.padding[0])};
	float auto_height = FormatChildren(state, element, area);
	float height = content_height >= 0 ? content_height : m.ClampHeight(auto_height);
	// FormatChildren may have written this element's entry; write the box after it.
	LayoutGeometry& after = state.Get(element);
	after.box = MakeBox(m, Vector2f(content_width, height));
	return height;
}

namespace {

	Element* ContainingBlock(Element* element) {
		for (Element* e = element->GetParentNode(); e; e = e->GetParentNode())
			if (e->IsDocumentElement() || e->GetComputedValues().position() != Style::Position::Static)
				return e;
		return nullptr;
	}

	void LayoutAbsolute(LayoutState& state, Element* element, Vector2f static_position) {
		Element* cb = ContainingBlock(element);
		if (!cb)
			return;
		const LayoutGeometry& cbg = state.Get(cb);
		// Insets and percentages refer to the containing block's padding box.
		const Vector2f cb_pos = cbg.border_position + cbg.box.GetPosition(BoxArea::Padding);
		const Vector2f cb_size = cbg.box.GetSize(BoxArea::Padding);
		const ComputedValues& v = element->GetComputedValues();
		BoxMetrics m = ResolveBoxMetrics(element, cb_size.x, cb_size.y);
		auto left = ResolveLength(v.left(), cb_size.x), right = ResolveLength(v.right(), cb_size.x);
		auto top = ResolveLength(v.top(), cb_size.y), bottom = ResolveLength(v.bottom(), cb_size.y);

		const float h_outer = m.margin[1] + m.margin[3] + m.HorizontalEdges();
		const float v_outer = m.margin[0] + m.margin[2] + m.VerticalEdges();
		float width;
		if (m.width)
			width = *m.width;
		else if (left && right)
			width = cb_size.x - *left - *right - h_outer;
		else {
			float available = cb_size.x - left.value_or(0.f) - right.value_or(0.f) - h_outer;
			width = std::min(MaxContentWidth(element, cb_size.x) - h_outer, available);
		}
		width = std::max(0.f, m.ClampWidth(width));

		float height = -1;
		if (m.height)
			height = m.ClampHeight(*m.height);
		else if (top && bottom)
			height = std::max(0.f, m.ClampHeight(cb_size.y - *top - *bottom - v_outer));

		// Both insets and a fixed size: auto margins take what is left, equal when both are auto
		// (across, never a negative left one).
		if (left && right && m.width && (m.margin_auto[1] || m.margin_auto[3])) {
			const float free = cb_size.x - *left - *right - width - h_outer;
			if (m.margin_auto[1] && m.margin_auto[3]) {
				m.margin[3] = std::max(0.f, free * 0.5f);
				m.margin[1] = free - m.margin[3];
			} else if (m.margin_auto[3])
				m.margin[3] = free;
			else
				m.margin[1] = free;
		}
		if (top && bottom && m.height && (m.margin_auto[0] || m.margin_auto[2])) {
			const float free = cb_size.y - *top - *bottom - height - v_outer;
			if (m.margin_auto[0] && m.margin_auto[2])
				m.margin[0] = m.margin[2] = free * 0.5f;
			else if (m.margin_auto[0])
				m.margin[0] = free;
			else
				m.margin[2] = free;
		}

		Vector2f pos;
		if (left)
			pos.x = cb_pos.x + *left + m.margin[3];
		else if (right)
			pos.x = cb_pos.x + cb_size.x - *right - m.margin[1] - width - m.HorizontalEdges();
		else
			pos.x = static_position.x + m.margin[3];

		if (!top && bottom && height < 0)
			height = FormatBox(state, element, m, Vector2f(pos.x, 0), width, -1, true); // measure, then place
		if (top)
			pos.y = cb_pos.y + *top + m.margin[0];
		else if (bottom)
			pos.y = cb_pos.y + cb_size.y - *bottom - m.margin[2] - height - m.VerticalEdges();
		else
			pos.y = static_position.y + m.margin[0];

		FormatBox(state, element, m, pos, width, height);
		// The boxes between this one and its containing block cannot keep their layout on their own.
		for (Element* e = element->GetParentNode(); e && e != cb; e = e->GetParentNode())
			state.escapes.insert(e);
		LayoutGeometry& g = state.Get(element);
		g.offset_parent = cb;
		g.relative_shift = Vector2f();
	}

	struct Committer {
		LayoutState& state;
		std::unordered_map<Element*, Vector2f> absolute;

		void Commit(Element* element, Vector2f inherited_shift) {
			LayoutNode& node = element->GetLayoutNode();
			const LayoutGeometry* g = state.Find(element);
			Vector2f position, shift = inherited_shift;
			if (g && g->laid_out) {
				shift += g->relative_shift;
				position = g->border_position + shift;
				element->SetBox(g->box);
				Element* parent = g->offset_parent;
				auto it = parent ? absolute.find(parent) : absolute.end();
				element->SetOffset(it != absolute.end() ? position - it->second : position, parent);
				if (auto* text = dynamic_cast<ElementText*>(element)) {
					std::vector<ElementText::Run> runs;
					if (auto r = state.text_runs.find(element); r != state.text_runs.end())
						for (const ElementText::Run& run : r->second)
							runs.push_back({run.text, run.baseline_start - g->border_position});
					text->SetRuns(std::move(runs));
				}
			} else {
				// Not displayed: an empty box at its parent's origin, and nothing kept to reuse.
				Element* parent = element->GetParentNode();
				auto it = parent ? absolute.find(parent) : absolute.end();
				position = it != absolute.end() ? it->second : Vector2f();
				element->SetBox(Box());
				element->SetOffset(Vector2f(), parent);
				node.Forget();
				EnableScrollbars(element, false, false);
			}
			absolute[element] = position;
			node.dirty = false;

			auto format = state.formats.find(element);
			if (format != state.formats.end()) {
				node.has_format = true;
				node.format = {format->second.width, format->second.height, format->second.max_height, format->second.inset,
					format->second.result, format->second.baseline};
				// Known once the pass has laid out its absolute boxes; a kept subtree had none escaping.
				if (!format->second.reused)
					node.absolute_escapes = state.escapes.count(element) != 0;
				// The subtree's boxes and offsets stand from an earlier pass.
				if (format->second.reused)
					return;
			}

			Vector2f overflow;
			const Vector2f padding_origin = position + element->GetBox().GetPosition(BoxArea::Padding);
			for (int i = 0; i < element->GetNumChildren(true); i++) {
				Element* child = element->GetChild(i);
				if (IsScrollbarElement(child))
					continue; // placed by FormatScrollbars
				Commit(child, shift);
				if (!state.Find(child) && !state.formats.count(child))
					continue;
				const Box& cbox = child->GetBox();
				Vector2f far = absolute[child] + cbox.GetSize(BoxArea::Border) +
					Vector2f(cbox.GetEdge(BoxArea::Margin, BoxEdge::Right), cbox.GetEdge(BoxArea::Margin, BoxEdge::Bottom)) - padding_origin;
				overflow.x = std::max(overflow.x, far.x);
				overflow.y = std::max(overflow.y, far.y);
			}
			const Box& box = element->GetBox();
			overflow.x += box.GetEdge(BoxArea::Padding, BoxEdge::Right);
			overflow.y += box.GetEdge(BoxArea::Padding, BoxEdge::Bottom);
			element->SetScrollableOverflowRectangle(overflow);
			if (node.bars[0] || node.bars[1] || node.corner) {
				if (!HasScrollbars(element->GetComputedValues()))
					EnableScrollbars(element, false, false);
				FormatScrollbars(element);
				// Content that no longer reaches as far pulls the offset back.
				element->SetScrollLeft(element->GetScrollLeft());
				element->SetScrollTop(element->GetScrollTop());
			}
		}
	};

	// Subtrees that changed since the last pass forget what they measured; a full pass forgets everything.
	void ForgetChanged(Element* element, bool all) {
		LayoutNode& node = element->GetLayoutNode();
		if (!all && !node.dirty)
			return;
		node.Forget();
		if (all)
			node.dirty = true;
		for (int i = 0; i < element->GetNumChildren(true); i++)
			ForgetChanged(element->GetChild(i), all);
	}

} // namespace

void LayoutEngine::FormatDocument(ElementDocument* document, Vector2f viewport, bool full) {
	LayoutState state;
	state.full = full;
	ForgetChanged(document, full);
	const ComputedValues& v = document->GetComputedValues();
	if (v.display() != Style::Display::None) {
		BoxMetrics m = ResolveBoxMetrics(document, viewport.x, viewport.y);
		// A document sits in the context like an absolute box whose auto width fills it.
		float width = std::max(0.f, m.ClampWidth(m.width ? *m.width : viewport.x - m.margin[1] - m.margin[3] - m.HorizontalEdges()));
		float height = m.height ? m.ClampHeight(*m.height) : -1.f;
		Vector2f pos(ResolveLength(v.left(), viewport.x).value_or(0.f) + m.margin[3],
			ResolveLength(v.top(), viewport.y).value_or(0.f) + m.margin[0]);
		FormatBox(state, document, m, pos, width, height);
		state.Get(document).offset_parent = nullptr;
		for (size_t i = 0; i < state.absolutes.size(); i++) // grows while absolute boxes lay out theirs
			LayoutAbsolute(state, state.absolutes[i].element, state.absolutes[i].static_position);
	}
	Committer{state, {}}.Commit(document, Vector2f());
}

} // namespace Rml
