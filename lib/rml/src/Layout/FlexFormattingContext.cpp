/*
 * Sizes and places the items of a flex container. Run collects the children as items with a base
 * size, breaks them into lines, lets ResolveFlexibleLengths settle the main sizes, then finds
 * cross sizes, spreads lines and items, and finally lays out each item at its settled size. The
 * order matters: an item's cross size depends on its main size, and a line's on its items. Item
 * and Line keep sizes per main and cross axis, so one path serves rows and columns until the last
 * step turns them back into x and y.
 */
#include "FlexFormattingContext.h"
#include "Scrollbars.h"
#include "InlineFormattingContext.h"
#include <RmlUi/Core/ElementText.h>
#include <algorithm>
#include <cfloat>

namespace Rml {

namespace {

	// Sizes are of the content box; OuterMain and OuterCross add edges and margins. main and
	// margin_main are rewritten as Run proceeds, so an outer size is only right for the step
	// reached so far.
	struct Item {
		Element* element;
		BoxMetrics m;
		int text_index = -1; // a text child: an anonymous item holding its line boxes
		float base = 0;       // flex base size (content box, main axis)
		float hypothetical = 0; // base clamped
		float main = 0;       // used content size on the main axis
		float cross = 0;      // used content size on the cross axis
		float min_main = 0, max_main = FLT_MAX;
		float main_edges = 0, cross_edges = 0; // border + padding
		float margin_main[2] = {}, margin_cross[2] = {};
		bool auto_main[2] = {}, auto_cross[2] = {};
		bool cross_auto = true;
		bool frozen = false;
		float grow = 0, shrink = 1;
		Style::AlignItems align = Style::AlignItems::Stretch;
		float position_main = 0, position_cross = 0; // margin-box offsets within the line
		float OuterMain() const { return main + main_edges + margin_main[0] + margin_main[1]; }
		float OuterCross() const { return cross + cross_edges + margin_cross[0] + margin_cross[1]; }
	};

	// Covers items begin up to but not including end; a line is never empty, as end - begin - 1
	// counts its gaps.
	struct Line {
		size_t begin, end;
		float cross = 0;
		float offset = 0;
	};

	// A percentage gap needs a definite base: 10% of 200 is 20, while an indefinite base (below 0)
	// gives 0.
	float ResolveGap(Style::LengthPercentage gap, float base) {
		if (gap.type == Style::LengthPercentage::Length)
			return gap.value;
		return base < 0 ? 0.f : gap.value * 0.01f * base;
	}

	// Sizes on the main axis flex within one line: grow or shrink, then freeze items that clamp.
	void ResolveFlexibleLengths(std::vector<Item>& items, const Line& line, float main_size, float gap) {
		float used = gap * float(line.end - line.begin - 1);
		for (size_t i = line.begin; i < line.end; i++)
			used += items[i].hypothetical + items[i].main_edges + items[i].margin_main[0] + items[i].margin_main[1];
		const bool growing = main_size - used > 0;
		for (size_t i = line.begin; i < line.end; i++) {
			Item& it = items[i];
			// An item that cannot move the line's way is frozen at once: factor 0, or a base
			// already past the clamp it would run into.
			it.frozen = (growing ? it.grow : it.shrink) == 0 || (growing ? it.base > it.hypothetical : it.base < it.hypothetical);
			it.main = it.frozen ? it.hypothetical : it.base;
		}
		// Take 300 of room and two items with base 100 and grow 1, the first limited to 120. Round
		// one offers 150 each, the first clamps to 120 and is frozen; round two gives the second
		// all that is left, 300 - 120 = 180. The loop ends when nothing is unfrozen, and after 64
		// rounds at the latest.
		for (int round = 0; round < 64; round++) {
			float space = main_size - gap * float(line.end - line.begin - 1);
			float factors = 0;
			bool any = false;
			for (size_t i = line.begin; i < line.end; i++) {
				Item& it = items[i];
				space -= (it.frozen ? it.main : it.base) + it.main_edges + it.margin_main[0] + it.margin_main[1];
				if (!it.frozen) {
					any = true;
					// Shrinking is weighted by base size: 100 too much over bases 200 and 100
					// takes 66.7 and 33.3, so both lose the same proportion.
					factors += growing ? it.grow : it.shrink * it.base;
				}
			}
			if (!any)
				break;
			if (growing && factors < 1 && factors > 0) // factors below one distribute only their share
				space = std::min(space, space * factors);
			float violation = 0;
			for (size_t i = line.begin; i < line.end; i++) {
				Item& it = items[i];
				if (it.frozen)
					continue;
				float target = it.base;
				if (factors > 0)
					target += growing ? space * it.grow / factors : space * it.shrink * it.base / factors;
				float clamped = std::max(it.min_main, std::min(target, it.max_main));
				clamped = std::max(0.f, clamped);
				violation += clamped - target;
				it.main = clamped;
			}
			for (size_t i = line.begin; i < line.end; i++) {
				Item& it = items[i];
				if (it.frozen)
					continue;
				float target_free = it.main;
				// The sign of the summed violation picks who freezes: positive means minimums took
				// extra room, so items at their minimum stay fixed; negative does the same for
				// maximums; 0 means all targets hold.
				bool min_v = target_free <= it.min_main && violation > 0, max_v = target_free >= it.max_main && violation < 0;
				if (violation == 0 || min_v || max_v)
					it.frozen = true;
			}
		}
	}

} // namespace

// Runs the real line layout with the text as its only child and keeps only the height; the
// geometry goes to scratch.
float FlexFormattingContext::TextHeight(LayoutState& scratch, int index, float width) {
	return InlineFormattingContext(scratch, container_).Run(ContentArea{0, 0, width, -1}, index, index + 1);
}

float FlexFormattingContext::Run(const ContentArea& area) {
	const ComputedValues& cv = container_->GetComputedValues();
	const Style::FlexDirection dir = cv.flex_direction();
	const bool row = dir == Style::FlexDirection::Row || dir == Style::FlexDirection::RowReverse;
	const bool reverse = dir == Style::FlexDirection::RowReverse || dir == Style::FlexDirection::ColumnReverse;
	const bool wrap = cv.flex_wrap() != Style::FlexWrap::Nowrap;
	const bool wrap_reverse = cv.flex_wrap() == Style::FlexWrap::WrapReverse;
	const float main_size = row ? area.width : area.height; // < 0: indefinite
	const float cross_size = row ? area.height : area.width;
	const float main_gap = row ? ResolveGap(cv.column_gap(), area.width) : ResolveGap(cv.row_gap(), area.height);
	const float cross_gap = row ? ResolveGap(cv.row_gap(), area.height) : ResolveGap(cv.column_gap(), area.width);

	std::vector<Item> items;
	LayoutState scratch; // text items are measured apart from the pass
	for (int i = 0; i < container_->GetNumChildren(true); i++) {
		Element* child = container_->GetChild(i);
		const ComputedValues& v = child->GetComputedValues();
		if (v.display() == Style::Display::None || IsScrollbarElement(child))
			continue;
		if (IsOutOfFlow(v)) {
			state_.AddAbsolute(child, Vector2f(area.x, area.y));
			continue;
		}
		Item it{child, ResolveBoxMetrics(child, area.width, area.height)};
		if (dynamic_cast<ElementText*>(child))
			it.text_index = i;
		const BoxMetrics& m = it.m;
		it.grow = v.flex_grow();
		it.shrink = v.flex_shrink();
		// The cast relies on AlignSelf listing Auto first and then the AlignItems values in the
		// same order, hence the - 1.
		it.align = v.align_self() == Style::AlignSelf::Auto ? cv.align_items() : Style::AlignItems(int(v.align_self()) - 1);
		// Indices: top, right, bottom, left.
		const int ms = row ? 3 : 0, me = row ? 1 : 2, cs = row ? 0 : 3, ce = row ? 2 : 1;
		it.margin_main[0] = m.margin[ms];
		it.margin_main[1] = m.margin[me];
		it.margin_cross[0] = m.margin[cs];
		it.margin_cross[1] = m.margin[ce];
		it.auto_main[0] = m.margin_auto[ms];
		it.auto_main[1] = m.margin_auto[me];
		it.auto_cross[0] = m.margin_auto[cs];
		it.auto_cross[1] = m.margin_auto[ce];
		it.main_edges = row ? m.HorizontalEdges() : m.VerticalEdges();
		it.cross_edges = row ? m.VerticalEdges() : m.HorizontalEdges();
		it.min_main = row ? m.min_width : m.min_height;
		it.max_main = row ? m.max_width : m.max_height;
		std::optional<float> cross_specified = row ? m.height : m.width;
		it.cross_auto = !cross_specified;

		// flex-basis wins over width or height, which win over content. Only the basis has its
		// edges taken off here for border-box; the sizes from BoxMetrics are used as they are.
		std::optional<float> basis = ResolveLength(v.flex_basis(), main_size);
		if (basis) {
			if (v.box_sizing() == Style::BoxSizing::BorderBox)
				*basis = std::max(0.f, *basis - it.main_edges);
		} else {
			basis = row ? m.width : m.height;
		}
		if (!basis && it.text_index >= 0) {
			// Text as its own item: its widest line, or the height of its lines across the container.
			if (row)
				basis = InlineFormattingContext(scratch, container_).MaxContentWidth(i, i + 1);
			else
				basis = TextHeight(scratch, i, std::max(0.f, area.width));
		}
		if (!basis) {
			// Content size: the widest the content gets, or its height at its cross size.
			if (row) {
				// MaxContentWidth counts the item's own edges and margins, and the base is a
				// content size.
				basis = MaxContentWidth(child, area.width) - it.main_edges - it.margin_main[0] - it.margin_main[1];
			} else {
				// A column item's height depends on its width, so the width is settled first: the
				// specified one, or the container's less edges and margins. The call only
				// measures.
				float w = cross_specified ? *cross_specified
											: std::max(0.f, m.ClampWidth(area.width - it.cross_edges - it.margin_cross[0] - it.margin_cross[1]));
				basis = FormatBox(state_, child, m, Vector2f(), w, -1, true);
			}
		}
		it.base = std::max(0.f, *basis);
		it.hypothetical = std::max(it.min_main, std::min(it.base, it.max_main));
		// Line breaking reads main through OuterMain, and it stays the final size when the main
		// size is indefinite and no flexing runs.
		it.main = it.hypothetical;
		items.push_back(it);
	}

	// Lines.
	std::vector<Line> lines;
	size_t start = 0;
	float line_used = 0;
	for (size_t i = 0; i < items.size(); i++) {
		float outer = items[i].OuterMain();
		// An item wraps only if the line holds one already, so one wider than the container gets a
		// line of its own. At 100 wide with a gap of 10, items of 60 and 40 need 110 and split.
		if (wrap && main_size >= 0 && i > start && line_used + main_gap + outer > main_size) {
			lines.push_back({start, i});
			start = i;
			line_used = 0;
		}
		line_used += (i > start ? main_gap : 0.f) + outer;
	}
	if (!items.empty())
		lines.push_back({start, items.size()});

	if (main_size >= 0)
		for (const Line& line : lines)
			ResolveFlexibleLengths(items, line, main_size, main_gap);

	// Cross sizes before stretching.
	for (Item& it : items) {
		// Has to follow the flexing: the automatic height of a row item comes from laying its
		// content out at the flexed width.
		std::optional<float> specified = row ? it.m.height : it.m.width;
		float min_c = row ? it.m.min_height : it.m.min_width, max_c = row ? it.m.max_height : it.m.max_width;
		if (specified) {
			it.cross = std::max(min_c, std::min(*specified, max_c));
		} else if (it.text_index >= 0) {
			LayoutState scratch;
			if (row)
				it.cross = TextHeight(scratch, it.text_index, it.main);
			else {
				float available = std::max(0.f, cross_size);
				float content = InlineFormattingContext(scratch, container_).MaxContentWidth(it.text_index, it.text_index + 1);
				it.cross = it.align == Style::AlignItems::Stretch ? available : std::min(content, available);
			}
		} else if (row) {
			it.cross = FormatBox(state_, it.element, it.m, Vector2f(), it.main, -1, true);
		} else {
			float available = cross_size - it.cross_edges - it.margin_cross[0] - it.margin_cross[1];
			float content = MaxContentWidth(it.element, area.width) - it.cross_edges - it.margin_cross[0] - it.margin_cross[1];
			it.cross = std::max(min_c, std::min(it.align == Style::AlignItems::Stretch ? available : std::min(content, available), max_c));
		}
	}
	for (Line& line : lines)
		for (size_t i = line.begin; i < line.end; i++)
			line.cross = std::max(line.cross, items[i].OuterCross());
	// A single line fills a definite cross size, so items align within the whole container rather
	// than against their largest neighbour.
	if (lines.size() == 1 && cross_size >= 0)
		lines[0].cross = cross_size;

	// Lines across the container (align-content).
	float lines_total = cross_gap * float(lines.empty() ? 0 : lines.size() - 1);
	for (const Line& line : lines)
		lines_total += line.cross;
	// May be negative: FlexEnd and Center then let the lines overflow at the start, while the
	// spacing modes clamp it to 0.
	float cross_free = cross_size >= 0 ? cross_size - lines_total : 0.f;
	float lead = 0, between = cross_gap;
	if (lines.size() > 1 && cross_size >= 0) {
		switch (cv.align_content()) {
		case Style::AlignContent::FlexStart: break;
		case Style::AlignContent::FlexEnd: lead = cross_free; break;
		case Style::AlignContent::Center: lead = cross_free * 0.5f; break;
		case Style::AlignContent::SpaceBetween: between += std::max(0.f, cross_free) / float(lines.size() - 1); break;
		// 60 free over 3 lines: 10 before the first and 20 more between lines.
		case Style::AlignContent::SpaceAround:
			lead = std::max(0.f, cross_free) / float(lines.size()) * 0.5f;
			between += lead * 2;
			break;
		case Style::AlignContent::SpaceEvenly:
			lead = std::max(0.f, cross_free) / float(lines.size() + 1);
			between += lead;
			break;
		case Style::AlignContent::Stretch:
			if (cross_free > 0)
				for (Line& line : lines)
					line.cross += cross_free / float(lines.size());
			break;
		}
	}
	float offset = lead;
	for (Line& line : lines) {
		line.offset = offset;
		offset += line.cross + between;
	}
	const float content_cross = cross_size >= 0 ? cross_size : std::max(0.f, lines_total);

	float content_main = 0;
	for (const Line& line : lines) {
		float used = main_gap * float(line.end - line.begin - 1);
		for (size_t i = line.begin; i < line.end; i++)
			used += items[i].OuterMain();
		content_main = std::max(content_main, used);
	}
	// An indefinite main size shrinks to the longest line, which then has no free space.
	const float container_main = main_size >= 0 ? main_size : content_main;

	for (const Line& line : lines) {
		// Main axis: auto margins take the free space first, then justify-content.
		float used = main_gap * float(line.end - line.begin - 1);
		int auto_margins = 0;
		for (size_t i = line.begin; i < line.end; i++) {
			used += items[i].OuterMain();
			auto_margins += items[i].auto_main[0] + items[i].auto_main[1];
		}
		float free = container_main - used;
		float start_offset = 0, spacing = main_gap;
		const size_t n = line.end - line.begin;
		if (auto_margins > 0) {
			// Overflow gives auto margins 0. Otherwise they take all the free space, so
			// justify-content has nothing left to do.
			float share = std::max(0.f, free) / float(auto_margins);
			for (size_t i = line.begin; i < line.end; i++)
				for (int s = 0; s < 2; s++)
					if (items[i].auto_main[s])
						items[i].margin_main[s] = share;
		} else {
			switch (cv.justify_content()) {
			case Style::JustifyContent::FlexStart: break;
			case Style::JustifyContent::FlexEnd: start_offset = free; break;
			case Style::JustifyContent::Center: start_offset = free * 0.5f; break;
			case Style::JustifyContent::SpaceBetween:
				if (n > 1)
					spacing += std::max(0.f, free) / float(n - 1);
				break;
			case Style::JustifyContent::SpaceAround:
				start_offset = std::max(0.f, free) / float(n) * 0.5f;
				spacing += start_offset * 2;
				break;
			case Style::JustifyContent::SpaceEvenly:
				start_offset = std::max(0.f, free) / float(n + 1);
				spacing += start_offset;
				break;
			}
		}
		float cursor = start_offset;
		for (size_t k = 0; k < n; k++) {
			Item& it = items[line.begin + k];
			it.position_main = cursor;
			cursor += it.OuterMain() + spacing;
		}

		// Cross axis.
		for (size_t i = line.begin; i < line.end; i++) {
			Item& it = items[i];
			float min_c = row ? it.m.min_height : it.m.min_width, max_c = row ? it.m.max_height : it.m.max_width;
			// Stretching waits until here because align-content may have enlarged the line. A
			// specified cross size or an auto cross margin turns it off.
			if (it.align == Style::AlignItems::Stretch && it.cross_auto && !it.auto_cross[0] && !it.auto_cross[1])
				it.cross = std::max(min_c, std::min(line.cross - it.cross_edges - it.margin_cross[0] - it.margin_cross[1], max_c));
			it.cross = std::max(0.f, it.cross);
			float space = line.cross - it.OuterCross();
			if (it.auto_cross[0] || it.auto_cross[1]) {
				int count = it.auto_cross[0] + it.auto_cross[1];
				for (int s = 0; s < 2; s++)
					if (it.auto_cross[s])
						it.margin_cross[s] = std::max(0.f, space) / float(count);
				it.position_cross = 0;
			} else {
				switch (it.align) {
				case Style::AlignItems::FlexEnd: it.position_cross = space; break;
				case Style::AlignItems::Center: it.position_cross = space * 0.5f; break;
				default: it.position_cross = 0; break;
				}
			}
			// Lines run from the cross end, and inside each line cross start and end swap.
			if (wrap_reverse)
				it.position_cross = line.cross - it.OuterCross() - it.position_cross;
			// Both mirrorings are needed for wrap-reverse: in a container of 200, a first line of
			// 50 lands at 200 - 0 - 50 = 150, and an item of 30 at its line's start moves to 20
			// within it.
			float line_offset = wrap_reverse ? content_cross - line.offset - line.cross : line.offset;
			it.position_cross += line_offset;
		}
	}

	// Place each item and lay out its content at its final size.
	for (Item& it : items) {
		BoxMetrics& m = it.m;
		const int ms = row ? 3 : 0, me = row ? 1 : 2, cs = row ? 0 : 3, ce = row ? 2 : 1;
		// The resolved auto margins go back into the metrics, so FormatBox sees the used values.
		m.margin[ms] = it.margin_main[0];
		m.margin[me] = it.margin_main[1];
		m.margin[cs] = it.margin_cross[0];
		m.margin[ce] = it.margin_cross[1];
		// Reversal mirrors the margin box: at offset 0, an outer size of 100 in 300 starts at 200.
		float main_pos = reverse ? container_main - it.position_main - it.OuterMain() : it.position_main;
		Vector2f border_position = row ? Vector2f(area.x + main_pos + m.margin[3], area.y + it.position_cross + m.margin[0])
									   : Vector2f(area.x + it.position_cross + m.margin[3], area.y + main_pos + m.margin[0]);
		float w = row ? it.main : it.cross, h = row ? it.cross : it.main;
		if (it.text_index >= 0) {
			// Text goes through line layout rather than FormatBox, this time into state_ so that
			// its runs are kept.
			InlineFormattingContext(state_, container_).Run(ContentArea{border_position.x, border_position.y, w, -1}, it.text_index,
				it.text_index + 1);
			continue;
		}
		FormatBox(state_, it.element, m, border_position, w, h);
		LayoutGeometry& g = state_.Get(it.element);
		g.offset_parent = container_;
		g.relative_shift = RelativeShift(it.element, area.width, area.height);
	}
	return row ? content_cross : content_main;
}

} // namespace Rml
