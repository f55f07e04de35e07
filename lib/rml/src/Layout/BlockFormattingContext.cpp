/*
 * Stacks block-level boxes downwards in document space and merges vertical margins that touch. Run
 * resets the flow and LayoutChildren walks an element's children, handing runs of inline siblings
 * to an InlineFormattingContext and blocks to LayoutBlockBox, which recurses unless the box roots
 * its own context. cursor_ holds the last placed edge and pending_ the margins met since; boxes
 * whose top still depends on those margins sit in waiting_top_ until Resolve gives them a
 * position.
 */
#include "BlockFormattingContext.h"
#include "Scrollbars.h"
#include "InlineFormattingContext.h"
#include <algorithm>

namespace Rml {

float BlockFormattingContext::Run(const ContentArea& area) {
	cursor_ = area.y;
	pending_ = {};
	last_baseline_.reset();
	LayoutChildren(root_, area.x, area.width, area.height);
	// Kept relative to the content top, because the box may be measured at one position and placed
	// at another; a parent adds its own content top back.
	if (last_baseline_)
		state_.baselines[root_] = *last_baseline_ - area.y;
	// The last child's bottom margin stays inside a formatting-context root.
	return std::max(0.f, cursor_ + pending_.Collapsed() - area.y);
}

// Margins of 20, 30 and -10 collapse to 30 - 10 = 20, so a cursor at 100 moves to 120. The waiting
// boxes share that y, since no edge separates them.
float BlockFormattingContext::Resolve() {
	float y = cursor_ + pending_.Collapsed();
	cursor_ = y;
	pending_ = {};
	for (LayoutGeometry* g : waiting_top_)
		g->border_position.y = y;
	waiting_top_.clear();
	return y;
}

void BlockFormattingContext::LayoutChildren(Element* parent, float content_x, float content_width, float containing_height) {
	const int count = parent->GetNumChildren(true);
	for (int i = 0; i < count; i++) {
		Element* child = parent->GetChild(i);
		const ComputedValues& v = child->GetComputedValues();
		if (v.display() == Style::Display::None || IsScrollbarElement(child))
			continue;
		if (IsOutOfFlow(v)) {
			state_.AddAbsolute(child, Vector2f(content_x, cursor_ + pending_.Collapsed()));
			continue;
		}
		if (IsBlockLevel(v.display())) {
			LayoutBlockBox(child, content_x, content_width, containing_height);
			continue;
		}
		// A run of inline-level siblings makes line boxes, as an anonymous block would.
		int end = i + 1;
		while (end < count) {
			const ComputedValues& next = parent->GetChild(end)->GetComputedValues();
			if (next.display() != Style::Display::None && !IsOutOfFlow(next) && IsBlockLevel(next.display()))
				break;
			end++;
		}
		// The margins are only peeked at here: a run of mere white space has height 0 and must let
		// the margins around it collapse.
		const float top = cursor_ + pending_.Collapsed();
		InlineFormattingContext lines(state_, parent);
		float height = lines.Run(ContentArea{content_x, top, content_width, -1}, i, end);
		if (lines.LastBaseline())
			last_baseline_ = lines.LastBaseline();
		if (height > 0) {
			Resolve();
			cursor_ = top + height;
		}
		i = end - 1;
	}
}

void BlockFormattingContext::LayoutBlockBox(Element* element, float cb_x, float cb_width, float cb_height) {
	// g is used after the children are laid out and waiting_top_ keeps its address, so references
	// from Get have to stay valid while more elements are added.
	LayoutGeometry& g = state_.Get(element);
	g.offset_parent = element->GetParentNode();
	g.laid_out = true;
	BoxMetrics m = ResolveBoxMetrics(element, cb_width, cb_height);

	float width = m.ClampWidth(m.width ? *m.width : cb_width - m.margin[1] - m.margin[3] - m.HorizontalEdges());
	width = std::max(0.f, width);
	float free = cb_width - width - m.HorizontalEdges() - m.margin[1] - m.margin[3];
	if (m.margin_auto[1] && m.margin_auto[3])
		m.margin[1] = m.margin[3] = std::max(0.f, free * 0.5f);
	else if (m.margin_auto[3])
		m.margin[3] = std::max(0.f, free);
	else if (m.margin_auto[1])
		m.margin[1] = free;

	pending_.Add(m.margin[0]);
	const bool root = EstablishesFormattingContext(element);
	const bool collapse_top = !root && m.border[0] == 0 && m.padding[0] == 0;
	g.border_position.x = cb_x + m.margin[3];
	const float content_x = g.border_position.x + m.border[3] + m.padding[3];
	if (!collapse_top) {
		g.border_position.y = Resolve();
		cursor_ = g.border_position.y + m.border[0] + m.padding[0];
	} else
		waiting_top_.push_back(&g);

	float content_height;
	if (root) {
		const float content_top = g.border_position.y + m.border[0] + m.padding[0];
		ContentArea area{content_x, content_top, width, m.height ? m.ClampHeight(*m.height) : -1.f, m.height ? FLT_MAX : m.max_height,
			Vector2f(m.border[3] + m.padding[3], m.border[0] + m.padding[0])};
		float auto_height = FormatChildren(state_, element, area);
		if (auto it = state_.baselines.find(element); it != state_.baselines.end())
			last_baseline_ = content_top + it->second;
		content_height = m.ClampHeight(m.height ? *m.height : auto_height);
		cursor_ = content_top + content_height + m.border[2] + m.padding[2];
	} else {
		LayoutChildren(element, content_x, width, m.height ? m.ClampHeight(*m.height) : -1.f);
		const bool collapse_bottom = !m.height && m.border[2] == 0 && m.padding[2] == 0;
		auto waiting = std::find(waiting_top_.begin(), waiting_top_.end(), &g);
		if (waiting != waiting_top_.end()) {
			// No child placed an edge: the box is empty.
			if (collapse_bottom && m.ClampHeight(0) == 0) {
				// Its margins collapse through it with its neighbours'.
				g.border_position.y = cursor_ + pending_.Collapsed();
				waiting_top_.erase(waiting);
				// With the cursor at 100, 15 pending and own margins of 10 and 20, the box sits at
				// 115 and 20 stays pending: one gap for all three.
				pending_.Add(m.margin[2]);
				g.box = MakeBox(m, Vector2f(width, 0));
				g.relative_shift = RelativeShift(element, cb_width, cb_height);
				return;
			}
			Resolve();
		}
		const float content_top = g.border_position.y + m.border[0] + m.padding[0];
		// With a child ending 100 below the content top and a margin of 20 after it, the height is
		// 100 if that margin passes through the bottom edge, else 120.
		const float auto_height = std::max(0.f, collapse_bottom ? cursor_ - content_top : cursor_ + pending_.Collapsed() - content_top);
		content_height = m.ClampHeight(m.height ? *m.height : auto_height);
		if (collapse_bottom && content_height == auto_height) {
			cursor_ = content_top + content_height; // the last child's bottom margin stays pending
		} else {
			// The last child's margin ended inside this box, so it must not reach the next
			// sibling.
			pending_ = {};
			cursor_ = content_top + content_height + m.border[2] + m.padding[2];
		}
	}
	pending_.Add(m.margin[2]);
	g.box = MakeBox(m, Vector2f(width, content_height));
	g.relative_shift = RelativeShift(element, cb_width, cb_height);
}

} // namespace Rml
