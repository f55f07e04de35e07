#include "LayoutEngine.h"
#include "BlockFormattingContext.h"
#include "FlexFormattingContext.h"
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>
#include <algorithm>

namespace Rml {

float FormatChildren(LayoutState& state, Element* element, const ContentArea& area) {
	Style::Display d = element->GetComputedValues().display();
	if (d == Style::Display::Flex || d == Style::Display::InlineFlex)
		return FlexFormattingContext(state, element).Run(area);
	return BlockFormattingContext(state, element).Run(area);
}

float FormatBox(LayoutState& state, Element* element, const BoxMetrics& m, Vector2f border_position, float content_width,
	float content_height, bool measure) {
	if (measure)
		if (const float* known = state.FindMeasure(element, content_width, content_height))
			return *known;
	LayoutGeometry& g = state.Get(element);
	g.laid_out = true;
	g.border_position = border_position;
	ContentArea area{border_position.x + m.border[3] + m.padding[3], border_position.y + m.border[0] + m.padding[0], content_width,
		content_height};
	float auto_height = FormatChildren(state, element, area);
	float height = content_height >= 0 ? content_height : m.ClampHeight(auto_height);
	// FormatChildren may have written this element's entry; write the box after it.
	LayoutGeometry& after = state.Get(element);
	after.box = MakeBox(m, Vector2f(content_width, height));
	if (measure)
		state.AddMeasure(element, content_width, content_height, height);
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
		LayoutGeometry& g = state.Get(element);
		g.offset_parent = cb;
		g.relative_shift = Vector2f();
	}

	struct Committer {
		LayoutState& state;
		std::unordered_map<Element*, Vector2f> absolute;

		void Commit(Element* element, Vector2f inherited_shift) {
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
				// Not displayed: an empty box at its parent's origin.
				Element* parent = element->GetParentNode();
				auto it = parent ? absolute.find(parent) : absolute.end();
				position = it != absolute.end() ? it->second : Vector2f();
				element->SetBox(Box());
				element->SetOffset(Vector2f(), parent);
			}
			absolute[element] = position;

			Vector2f overflow;
			const Vector2f padding_origin = position + element->GetBox().GetPosition(BoxArea::Padding);
			for (int i = 0; i < element->GetNumChildren(true); i++) {
				Element* child = element->GetChild(i);
				Commit(child, shift);
				if (!state.Find(child))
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
		}
	};

} // namespace

void LayoutEngine::FormatDocument(ElementDocument* document, Vector2f viewport) {
	LayoutState state;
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
