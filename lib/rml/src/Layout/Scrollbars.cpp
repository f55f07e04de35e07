/*
 * Builds, sizes and places the scrollbar elements of a scroll container, turns pointer input on
 * them into scroll offsets, and eases scroll offsets towards a target over time.
 * ScrollbarThickness makes a bar on demand and records its thickness, EnableScrollbars then
 * decides which bars show, and FormatScrollbars lays them out from the container's box, ending
 * with PlaceScrollbarSliders, which can also run alone once the tracks have boxes. These steps
 * share state through the container's LayoutNode, so that order matters. Smooth scrolls live in
 * one list for all contexts: StartSmoothScroll adds to it and AdvanceSmoothScrolls steps and
 * removes entries.
 */
#include "Scrollbars.h"
#include "LayoutNode.h"
#include "LayoutState.h"
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/SystemInterface.h>
#include <algorithm>
#include <cmath>

namespace Rml {

namespace {

	// Indexed by ScrollbarAxis, so the vertical tag must stay first.
	const char* const kBarTags[2] = {"scrollbarvertical", "scrollbarhorizontal"};
	// Children of a bar, in the order they are made.
	enum Part { kTrack = 0, kSlider = 1, kArrowDec = 2, kArrowInc = 3 };
	// Must keep the order of Part: MakeBar appends the children in this order and PartOf finds
	// them again by position alone.
	const char* const kPartTags[4] = {"slidertrack", "sliderbar", "sliderarrowdec", "sliderarrowinc"};

	// Picks a coordinate by index, 0 for x and 1 for y. This is not the ScrollbarAxis numbering:
	// kVerticalBar is 0 but runs along index 1, hence the conversions to "along" further down.
	float& At(Vector2f& v, int i) { return i == 0 ? v.x : v.y; }
	float At(const Vector2f& v, int i) { return i == 0 ? v.x : v.y; }

	// The parent owns the new element and the returned pointer is only borrowed. Null means the
	// factory made nothing, which callers have to check.
	Element* MakeElement(Element* parent, const char* tag) {
		ElementPtr element = Factory::InstanceElement(parent, "*", tag, XMLAttributes());
		if (!element)
			return nullptr;
		// Passing false appends it as a non-DOM child, so it stays out of the document's ordinary
		// child list.
		return parent->AppendChild(std::move(element), false);
	}

	// Counts with non-DOM children included, because the parts are appended as such, and gives
	// null when the bar has too few children.
	Element* PartOf(Element* bar, Part part) { return bar->GetNumChildren(true) > int(part) ? bar->GetChild(int(part)) : nullptr; }

	// Pointer input on a bar: the arrows step a line, the track pages towards the pointer, the
	// slider follows the pointer while the button is held. The slider is dragged as an element
	// (drag: drag), so the context keeps sending it the pointer and the release wherever they
	// happen, inside the document or not.
	class ScrollbarInput : public EventListener {
	public:
		// Observer pointers keep neither element alive; ProcessEvent gives up once either is gone.
		ScrollbarInput(Element* container, Element* bar, int axis) : container_(container->GetObserverPtr()), bar_(bar->GetObserverPtr()), axis_(axis) {}

		void ProcessEvent(Event& event) override {
			Element* container = container_.get();
			Element* bar = bar_.get();
			if (!container || !bar)
				return;
			const int along = axis_ == kVerticalBar ? 1 : 0;
			const float mouse = along == 1 ? float(event.GetParameter<int>("mouse_y", 0)) : float(event.GetParameter<int>("mouse_x", 0));
			const Vector2f offset(container->GetScrollLeft(), container->GetScrollTop());
			// Changes one coordinate of the offset read at the start of the event, so the other
			// axis keeps its scroll position.
			auto scroll_by = [&](float delta) {
				Vector2f to = offset;
				At(to, along) += delta;
				container->ScrollTo(to);
			};
			// The listener sits on the bar, so a press on any part arrives here with the part as
			// target. Only button 0, the left one, acts.
			if (event.GetId() == EventId::Mousedown && event.GetCurrentElement() == bar && event.GetParameter<int>("button", 0) == 0) {
				Element* target = event.GetTargetElement();
				const float line = container->GetComputedValues().line_height().value;
				const float page = along == 1 ? container->GetClientHeight() : container->GetClientWidth();
				// Each left press disarms dragging first, so that only a press on the slider
				// itself arms it again.
				grabbed_ = false;
				if (target == PartOf(bar, kArrowDec))
					scroll_by(-line);
				else if (target == PartOf(bar, kArrowInc))
					scroll_by(line);
				else if (target == PartOf(bar, kTrack)) {
					Element* slider = PartOf(bar, kSlider);
					const float slider_start = slider ? At(slider->GetAbsoluteOffset(BoxArea::Border), along) : 0.f;
					// Pages back when the pointer is before the slider's border edge, otherwise
					// forward. With the slider starting at 120 and a client height of 300, a press
					// at 80 scrolls by -300.
					scroll_by(mouse < slider_start ? -page : page);
				} else if (target == PartOf(bar, kSlider)) {
					// Remembers how far into the slider it was gripped, so the slider keeps that
					// point under the pointer instead of jumping its edge there.
					grab_ = mouse - At(target->GetAbsoluteOffset(BoxArea::Border), along);
					grabbed_ = true;
				}
				return;
			}
			Element* slider = PartOf(bar, kSlider);
			if (event.GetCurrentElement() != slider || event.GetTargetElement() != slider)
				return;
			if (event.GetId() == EventId::Dragend) {
				grabbed_ = false;
				return;
			}
			if (event.GetId() == EventId::Drag && grabbed_) {
				Element* track = PartOf(bar, kTrack);
				if (!track)
					return;
				// Maps the slider's free travel onto the scroll range. For a slider without
				// margins, a 200 px track and a 50 px slider leave 150 of travel; with 900 px of
				// content in a 300 px client area the range is 600. A slider dragged 75 px from
				// the track's start gives position 0.5 and a scroll offset of 300.
				const float travel = At(track->GetBox().GetSize(), along) - At(slider->GetBox().GetSize(BoxArea::Margin), along);
				const float track_start = At(track->GetAbsoluteOffset(BoxArea::Content), along);
				const float slider_margin = At(slider->GetBox().GetPosition(BoxArea::Border), along);
				const float range = along == 1 ? container->GetScrollHeight() - container->GetClientHeight()
											   : container->GetScrollWidth() - container->GetClientWidth();
				// With no room to move or nothing to scroll there is no position to compute, and
				// travel is the divisor below.
				if (travel <= 0 || range <= 0)
					return;
				// Clamping lets the pointer run past either end of the track while the slider
				// stays at that end.
				const float position = std::clamp((mouse - grab_ - slider_margin - track_start) / travel, 0.f, 1.f);
				Vector2f to = offset;
				At(to, along) = position * range;
				container->ScrollTo(to);
			}
		}

	private:
		ObserverPtr<Element> container_, bar_;
		int axis_;
		bool grabbed_ = false;
		float grab_ = 0;
	};

	Element* MakeBar(Element* container, ScrollbarAxis axis) {
		Element* bar = MakeElement(container, kBarTags[axis]);
		if (!bar)
			return nullptr;
		LayoutNode& node = container->GetLayoutNode();
		// The container's node owns the listener and the elements are given a raw pointer to it.
		// The one object serves the bar and the slider, so the press and the drag that follows
		// share grabbed_ and grab_.
		node.bar_input[axis] = std::make_unique<ScrollbarInput>(container, bar, axis);
		bar->AddEventListener(EventId::Mousedown, node.bar_input[axis].get());
		for (const char* tag : kPartTags)
			MakeElement(bar, tag);
		if (Element* slider = PartOf(bar, kSlider)) {
			slider->SetProperty("drag", "drag");
			slider->AddEventListener(EventId::Drag, node.bar_input[axis].get());
			slider->AddEventListener(EventId::Dragend, node.bar_input[axis].get());
		}
		// The bars sit inside the container's clipping area but are not cut by it.
		bar->SetProperty("clip", "1");
		// A new bar stays hidden until FormatScrollbars finds it enabled.
		bar->SetProperty("visibility", "hidden");
		// Applied right away because ScrollbarThickness resolves the bar's lengths as soon as this
		// returns.
		bar->UpdateStyle(false);
		return bar;
	}

	// Writes the property only when the computed visibility differs, then updates the style at
	// once so that the next call compares against the new value.
	void SetShown(Element* element, bool shown) {
		const bool visible = element->GetComputedValues().visibility() == Style::Visibility::Visible;
		if (visible == shown)
			return;
		element->SetProperty("visibility", shown ? "visible" : "hidden");
		element->UpdateStyle(false);
	}

	// Empties the boxes of a bar and all its parts, so a hidden bar keeps no size from when it
	// last showed.
	void ClearBoxes(Element* element) {
		element->SetBox(Box());
		for (int i = 0; i < element->GetNumChildren(true); i++)
			ClearBoxes(element->GetChild(i));
	}

	// Marks a bar's subtree as laid out, so later changes inside it reach the container again.
	void MarkClean(Element* element) {
		element->GetLayoutNode().dirty = false;
		for (int i = 0; i < element->GetNumChildren(true); i++)
			MarkClean(element->GetChild(i));
	}

	// Box of a part of a bar: the length along the bar as given (0 when auto), across it filling the bar.
	Box PartBox(Element* part, Vector2f inside, int length_axis, std::optional<float> length) {
		BoxMetrics m = ResolveBoxMetrics(part, inside.x, inside.y);
		const int cross = 1 - length_axis;
		// Everything outside the content box, indexed like At: horizontal sum first, vertical
		// second.
		const float edges[2] = {m.HorizontalEdges() + m.margin[1] + m.margin[3], m.VerticalEdges() + m.margin[0] + m.margin[2]};
		Vector2f content;
		std::optional<float> specified_cross = cross == 0 ? m.width : m.height;
		// A specified cross size wins; otherwise the part fills the bar. Inside a 16 px wide bar,
		// a part with 2 px of edges gets 14 px of content.
		At(content, cross) = std::max(0.f, specified_cross ? *specified_cross : At(inside, cross) - edges[cross]);
		std::optional<float> specified_length = length_axis == 0 ? m.width : m.height;
		// The caller's length takes precedence over the styled one, and both pass through the
		// min/max clamp below.
		float along = length ? *length : specified_length.value_or(0.f);
		At(content, length_axis) = std::max(0.f, length_axis == 0 ? m.ClampWidth(along) : m.ClampHeight(along));
		return MakeBox(m, content);
	}

	float MarginStart(const Box& box, int axis) { return box.GetEdge(BoxArea::Margin, axis == 0 ? BoxEdge::Left : BoxEdge::Top); }
	float MarginLength(const Box& box, int axis) { return At(box.GetSize(BoxArea::Margin), axis); }

} // namespace

bool HasScrollbars(const ComputedValues& v) {
	auto bars = [](Style::Overflow o) { return o == Style::Overflow::Auto || o == Style::Overflow::Scroll; };
	return bars(v.overflow_x()) || bars(v.overflow_y());
}

// Measures the bar without enabling it, so layout can ask how much room it would take. The result
// also stays in the node for FormatScrollbars. A width of 12 with 1 px borders and a 2 px left
// margin gives 12 + 2 + 2 = 16.
float ScrollbarThickness(Element* container, ScrollbarAxis axis, float padding_width) {
	LayoutNode& node = container->GetLayoutNode();
	Element* bar = node.bars[axis].get();
	if (!bar) {
		bar = MakeBar(container, axis);
		if (!bar)
			return 0.f;
		node.bars[axis] = bar->GetObserverPtr();
	}
	// The padding width is the base for both directions; FormatScrollbars has to use the same base
	// for its edges to match this thickness.
	BoxMetrics m = ResolveBoxMetrics(bar, padding_width, padding_width);
	if (axis == kVerticalBar)
		node.bar_thickness[axis] = std::max(0.f, m.ClampWidth(m.width.value_or(0.f))) + m.HorizontalEdges() + m.margin[1] + m.margin[3];
	else
		node.bar_thickness[axis] = std::max(0.f, m.ClampHeight(m.height.value_or(0.f))) + m.VerticalEdges() + m.margin[0] + m.margin[2];
	// Negative margins could pull the sum below zero.
	node.bar_thickness[axis] = std::max(0.f, node.bar_thickness[axis]);
	return node.bar_thickness[axis];
}

void EnableScrollbars(Element* container, bool vertical, bool horizontal) {
	LayoutNode& node = container->GetLayoutNode();
	// A bar can be enabled only if its element exists, so ScrollbarThickness has to have run for
	// that axis before.
	node.bar_enabled[kVerticalBar] = vertical && node.bars[kVerticalBar];
	node.bar_enabled[kHorizontalBar] = horizontal && node.bars[kHorizontalBar];
	// A bar that is off must not reserve room, for instance in a later reading of its thickness.
	if (!node.bar_enabled[kVerticalBar])
		node.bar_thickness[kVerticalBar] = 0;
	if (!node.bar_enabled[kHorizontalBar])
		node.bar_thickness[kHorizontalBar] = 0;
}

// Needs the container's final box and the enabled flags and thicknesses already set. Both axes are
// visited even when off, so that bars no longer needed get hidden and emptied.
void FormatScrollbars(Element* container) {
	LayoutNode* node = container->FindLayoutNode();
	if (!node)
		return;
	const Box& box = container->GetBox();
	const Vector2f padding_position = box.GetPosition(BoxArea::Padding);
	const Vector2f padding_size = box.GetSize(BoxArea::Padding);
	for (int axis = 0; axis < 2; axis++) {
		Element* bar = node->bars[axis].get();
		if (!bar)
			continue;
		SetShown(bar, node->bar_enabled[axis]);
		if (!node->bar_enabled[axis]) {
			ClearBoxes(bar);
			MarkClean(bar);
			continue;
		}
		// Vertical bar: its length runs down (y); horizontal: across (x).
		const int along = axis == kVerticalBar ? 1 : 0, across = 1 - along;
		const float other = node->bar_enabled[1 - axis] ? node->bar_thickness[1 - axis] : 0.f;
		// scrollbar-margin shortens the bar, and never by less than the other bar's thickness.
		const float shorten = std::max(container->GetComputedValues().scrollbar_margin(), other);
		BoxMetrics m = ResolveBoxMetrics(bar, padding_size.x, padding_size.x);
		const float edges_along = along == 1 ? m.VerticalEdges() + m.margin[0] + m.margin[2] : m.HorizontalEdges() + m.margin[1] + m.margin[3];
		const float thickness = node->bar_thickness[axis];
		const float edges_across =
			across == 0 ? m.HorizontalEdges() + m.margin[1] + m.margin[3] : m.VerticalEdges() + m.margin[0] + m.margin[2];
		Vector2f content;
		// In a padding box 300 px high, with a 12 px horizontal bar showing, no larger
		// scrollbar-margin and no edges, the vertical bar is 288 px long.
		At(content, along) = std::max(0.f, At(padding_size, along) - shorten - edges_along);
		// Undoes the sum made in ScrollbarThickness, leaving the content size whose margin box is
		// exactly the thickness.
		At(content, across) = std::max(0.f, thickness - edges_across);
		const Box bar_box = MakeBox(m, content);
		bar->SetBox(bar_box);
		Vector2f offset = padding_position;
		// Puts the margin box against the far edge: with 400 px of padding width and a 12 px bar
		// it starts at 388. The bar's own margin is added because offsets refer to the border box.
		At(offset, across) += At(padding_size, across) - thickness + MarginStart(bar_box, across);
		At(offset, along) += MarginStart(bar_box, along);
		bar->SetOffset(offset, container, true);

		// Arrows at both ends, the track between them; the slider rides on the track.
		const Vector2f inside = bar_box.GetSize();
		const Vector2f inside_origin = bar_box.GetPosition(BoxArea::Content);
		Element* track = PartOf(bar, kTrack);
		Element* arrows[2] = {PartOf(bar, kArrowDec), PartOf(bar, kArrowInc)};
		Box arrow_boxes[2];
		float arrows_length = 0;
		// Arrows are sized before the track, which takes what they leave: in 288 px, two 16 px
		// arrows leave 256 for the track's margin box.
		for (int i = 0; i < 2; i++)
			if (arrows[i]) {
				arrow_boxes[i] = PartBox(arrows[i], inside, along, std::nullopt);
				arrows[i]->SetBox(arrow_boxes[i]);
				arrows_length += MarginLength(arrow_boxes[i], along);
			}
		float cursor = At(inside_origin, along);
		// Each call moves the cursor past the part's margin box, so the calls must go in visual
		// order: decreasing arrow, track, increasing arrow.
		auto place = [&](Element* part, const Box& part_box) {
			Vector2f position;
			At(position, along) = cursor + MarginStart(part_box, along);
			At(position, across) = At(inside_origin, across) + MarginStart(part_box, across);
			part->SetOffset(position, bar);
			cursor += MarginLength(part_box, along);
		};
		if (arrows[0])
			place(arrows[0], arrow_boxes[0]);
		if (track) {
			BoxMetrics tm = ResolveBoxMetrics(track, inside.x, inside.y);
			const float track_edges =
				along == 1 ? tm.VerticalEdges() + tm.margin[0] + tm.margin[2] : tm.HorizontalEdges() + tm.margin[1] + tm.margin[3];
			const Box track_box = PartBox(track, inside, along, std::max(0.f, At(inside, along) - arrows_length - track_edges));
			track->SetBox(track_box);
			place(track, track_box);
		}
		if (arrows[1])
			place(arrows[1], arrow_boxes[1]);
		MarkClean(bar);
	}

	// The corner fills the square where both bars meet.
	const bool both = node->bar_enabled[0] && node->bar_enabled[1];
	// Made the first time both bars show and kept from then on; afterwards it is only shown or
	// hidden.
	if (both && !node->corner) {
		if (Element* corner = MakeElement(container, "scrollbarcorner")) {
			corner->SetProperty("clip", "1");
			corner->UpdateStyle(false);
			node->corner = corner->GetObserverPtr();
		}
	}
	if (Element* corner = node->corner.get()) {
		SetShown(corner, both);
		if (both) {
			// As wide as the vertical bar and as high as the horizontal one, placed in the far
			// corner of the padding box.
			const Vector2f size(node->bar_thickness[0], node->bar_thickness[1]);
			corner->SetBox(Box(size));
			corner->SetOffset(padding_position + padding_size - size, container, true);
		} else
			corner->SetBox(Box());
		MarkClean(corner);
	}
	// Comes last because the sliders are measured against the track boxes set above.
	PlaceScrollbarSliders(container);
}

// Reads the track's current box and offset, so FormatScrollbars must have laid out the bar before.
// Length and position are both recomputed on each call.
void PlaceScrollbarSliders(Element* container) {
	LayoutNode* node = container->FindLayoutNode();
	if (!node)
		return;
	for (int axis = 0; axis < 2; axis++) {
		Element* bar = node->bars[axis].get();
		if (!bar || !node->bar_enabled[axis])
			continue;
		Element* track = PartOf(bar, kTrack);
		Element* slider = PartOf(bar, kSlider);
		if (!track || !slider)
			continue;
		const int along = axis == kVerticalBar ? 1 : 0;
		const float client = along == 1 ? container->GetClientHeight() : container->GetClientWidth();
		const float scroll = along == 1 ? container->GetScrollHeight() : container->GetScrollWidth();
		const float offset = along == 1 ? container->GetScrollTop() : container->GetScrollLeft();
		const Vector2f track_size = track->GetBox().GetSize();
		// Relative to the bar, which is the offset parent of both track and slider, so it can
		// serve as the slider's starting point.
		const Vector2f track_origin = track->GetRelativeOffset(BoxArea::Content);
		const float track_length = At(track_size, along);

		// An auto slider is as long as the share of the content that shows, within its min/max lengths.
		BoxMetrics m = ResolveBoxMetrics(slider, track_size.x, track_size.y);
		std::optional<float> specified = along == 1 ? m.height : m.width;
		const float edges = along == 1 ? m.VerticalEdges() + m.margin[0] + m.margin[2] : m.HorizontalEdges() + m.margin[1] + m.margin[3];
		// A 300 px view of 1200 px of content on a 256 px track gives a slider of 64 px. With no
		// scrollable size it fills the track.
		float length = specified ? *specified : track_length * (scroll > 0 ? std::min(1.f, client / scroll) : 1.f);
		length = along == 1 ? m.ClampHeight(length) : m.ClampWidth(length);
		length = std::max(0.f, std::min(length, track_length - edges));
		const Box slider_box = PartBox(slider, track_size, along, length);
		slider->SetBox(slider_box);
		// PartBox clamps the length once more, so a large minimum can make the slider longer than
		// its track; travel then stays at zero instead of turning negative.
		const float travel = std::max(0.f, track_length - MarginLength(slider_box, along));
		// The reverse of the mapping used while dragging: offset 450 of a 900 px range is 0.5,
		// which puts the slider halfway along its travel.
		const float position = scroll - client > 0 ? std::clamp(offset / (scroll - client), 0.f, 1.f) : 0.f;
		Vector2f at = track_origin;
		At(at, along) += travel * position + MarginStart(slider_box, along);
		At(at, 1 - along) += MarginStart(slider_box, 1 - along);
		slider->SetOffset(at, bar);
	}
}

namespace {
	struct SmoothScroll {
		ObserverPtr<Element> element;
		Vector2f position; // unrounded, so slow steps still add up
	};
	// One list for the whole process, created on first use. Entries of different contexts sit side
	// by side, so users have to filter by context.
	std::vector<SmoothScroll>& SmoothScrolls() {
		static std::vector<SmoothScroll> scrolls;
		return scrolls;
	}
	double Now() {
		SystemInterface* system = GetSystemInterface();
		return system ? system->GetElapsedTime() : 0.0;
	}
} // namespace

void StartSmoothScroll(Element* container, Vector2f target) {
	LayoutNode& node = container->GetLayoutNode();
	const Vector2f current(container->GetScrollLeft(), container->GetScrollTop());
	// The target is kept within what can scroll, so the motion ends where the offset can go.
	target.x = std::clamp(std::round(target.x), 0.f, std::max(0.f, container->GetScrollWidth() - container->GetClientWidth()));
	target.y = std::clamp(std::round(target.y), 0.f, std::max(0.f, container->GetScrollHeight() - container->GetClientHeight()));
	node.smooth_target = target;
	// Nothing to animate. Clearing the flag also stops a motion under way, whose entry the next
	// AdvanceSmoothScrolls removes.
	if (target == current) {
		node.smooth_active = false;
		return;
	}
	auto& scrolls = SmoothScrolls();
	// A container already in motion only gets the new target; its unrounded position and last time
	// stay, so repeated wheel steps flow into one movement.
	const bool active = node.smooth_active &&
		std::any_of(scrolls.begin(), scrolls.end(), [&](const SmoothScroll& s) { return s.element.get() == container; });
	if (!active) {
		node.smooth_active = true;
		node.smooth_time = Now();
		scrolls.push_back({container->GetObserverPtr(), current});
	}
}

bool AdvanceSmoothScrolls(Context* context, double now) {
	// The remaining distance shrinks by e^(-dt / 50 ms): a wheel step of 43 px is done in about a quarter of a second.
	constexpr double kTimeConstant = 0.05;
	auto& scrolls = SmoothScrolls();
	bool moving = false;
	// The index moves on only when an entry is kept, since erasing shifts the next one into the
	// same place.
	for (size_t i = 0; i < scrolls.size();) {
		SmoothScroll& s = scrolls[i];
		Element* element = s.element.get();
		if (!element || element->GetContext() != context) {
			// Entries whose element is gone are dropped by whichever context comes first, while
			// living elements of another context are left for that context's own call.
			if (!element) {
				scrolls.erase(scrolls.begin() + long(i));
				continue;
			}
			i++;
			continue;
		}
		LayoutNode& node = element->GetLayoutNode();
		if (!node.smooth_active) {
			scrolls.erase(scrolls.begin() + long(i));
			continue;
		}
		// A clock that reports an earlier time counts as no time passed, so the motion cannot run
		// backwards.
		const double dt = std::max(0.0, now - node.smooth_time);
		node.smooth_time = now;
		// Depends on elapsed time, not on the number of updates: after 16 ms about 0.73 of the
		// distance is left, so 100 px shrinks to roughly 73, and two 8 ms steps end at the same
		// place.
		const float keep = float(std::exp(-dt / kTimeConstant));
		Vector2f next = node.smooth_target + (s.position - node.smooth_target) * keep;
		// Within half a pixel the motion ends on the target.
		if (std::fabs(next.x - node.smooth_target.x) < 0.5f && std::fabs(next.y - node.smooth_target.y) < 0.5f)
			next = node.smooth_target;
		s.position = next;
		element->SetScrollLeft(next.x);
		element->SetScrollTop(next.y);
		if (next == node.smooth_target) {
			node.smooth_active = false;
			// The reference s is no longer valid after this, so the loop continues at once.
			scrolls.erase(scrolls.begin() + long(i));
			continue;
		}
		moving = true;
		i++;
	}
	return moving;
}

// Compares tag names alone, and covers the bars and the corner but not the parts inside a bar.
bool IsScrollbarElement(const Element* element) {
	const String& tag = element->GetTagName();
	return tag == kBarTags[kVerticalBar] || tag == kBarTags[kHorizontalBar] || tag == "scrollbarcorner";
}

} // namespace Rml
