// Scroll containers: the scrollbar elements and their geometry, wheel and
// smooth scrolling, ScrollIntoView across nested containers, and the clip
// regions painting uses. RmlUi's own rules decide here (a browser draws its
// scrollbars outside the page's elements), so the expected values come from
// the bar styles of each case.
#include "test_support.h"
#include <cmath>
#include "../../lib/rml/src/Layout/ClipRegion.h"

using namespace Rml;
using rml_test::EngineTest;

namespace {

// Bars as the UI core styles them: 12 px thick, arrows 10 px long, a slider at least 8 px.
const char* const kBarSheet = "div { display: block; } "
							  "scrollbarvertical { width: 12px; } scrollbarhorizontal { height: 12px; } "
							  "sliderarrowdec, sliderarrowinc { height: 10px; } scrollbarhorizontal sliderarrowdec, "
							  "scrollbarhorizontal sliderarrowinc { width: 10px; } sliderbar { min-height: 8px; }";

class ScrollTest : public EngineTest {
protected:
	ElementDocument* Show(const std::string& body, const std::string& rcss = "") {
		ElementDocument* document = Load(std::string("<rml><head><style>") + kBarSheet + rcss +
			"</style></head><body style='width: 400px; height: 300px'>" + body + "</body></rml>");
		document->Show();
		context->Update();
		return document;
	}
	static Element* Child(Element* parent, const std::string& tag) {
		for (int i = 0; i < parent->GetNumChildren(true); i++)
			if (parent->GetChild(i)->GetTagName() == tag)
				return parent->GetChild(i);
		return nullptr;
	}
	static bool Shown(Element* e) { return e && e->GetComputedValues().visibility() == Style::Visibility::Visible; }
};

// A list with a max-height whose items overflow gets its vertical bar: the
// bar narrows the items, sits at the right inside the padding box and does not
// move with the content; its slider is as long as the share that shows and
// travels the track as the list scrolls. Content that fits hides the bar.
TEST_F(ScrollTest, AutoOverflowShowsAVerticalBarThatNarrowsTheContent) {
	std::string items;
	for (int i = 0; i < 10; i++)
		items += "<div id='i" + std::to_string(i) + "' style='height: 30px'></div>";
	ElementDocument* document =
		Show("<div id='list' style='width: 200px; max-height: 100px; padding: 4px; border: 1px; overflow: auto'>" + items + "</div>");
	Element* list = document->GetElementById("list");
	Element* bar = Child(list, "scrollbarvertical");
	ASSERT_NE(bar, nullptr);
	EXPECT_TRUE(Shown(bar));
	EXPECT_FALSE(Shown(Child(list, "scrollbarhorizontal")));
	EXPECT_EQ(list->GetNumChildren(), 10) << "the bar is not a DOM child";

	EXPECT_EQ(list->GetBox().GetSize(), Vector2f(200, 100));
	EXPECT_EQ(list->GetClientWidth(), 200 + 8 - 12);
	EXPECT_EQ(list->GetClientHeight(), 108);
	EXPECT_EQ(document->GetElementById("i0")->GetBox().GetSize().x, 200 - 12);
	EXPECT_EQ(list->GetScrollHeight(), 4 + 300 + 4);

	// Inside the padding box, at its right edge: border 1 + padding box width 208 - 12.
	EXPECT_EQ(bar->GetAbsoluteLeft(), 1 + 208 - 12);
	EXPECT_EQ(bar->GetAbsoluteTop(), 1);
	EXPECT_EQ(bar->GetBox().GetSize(BoxArea::Border), Vector2f(12, 108));
	Element* track = bar->GetChild(0);
	Element* slider = bar->GetChild(1);
	Element* dec = bar->GetChild(2);
	Element* inc = bar->GetChild(3);
	ASSERT_EQ(track->GetTagName(), "slidertrack");
	ASSERT_EQ(slider->GetTagName(), "sliderbar");
	EXPECT_EQ(dec->GetAbsoluteTop(), 1);
	EXPECT_EQ(track->GetAbsoluteTop(), 11);
	EXPECT_EQ(track->GetBox().GetSize(), Vector2f(12, 108 - 20));
	EXPECT_EQ(inc->GetAbsoluteTop(), 11 + 88);
	const float slider_length = 88.f * 108.f / 308.f;
	EXPECT_NEAR(slider->GetBox().GetSize().y, slider_length, 0.01);
	EXPECT_EQ(slider->GetAbsoluteTop(), 11);

	list->SetScrollTop(100);
	EXPECT_EQ(list->GetScrollTop(), 100);
	EXPECT_EQ(bar->GetAbsoluteTop(), 1) << "bars do not scroll";
	EXPECT_EQ(document->GetElementById("i0")->GetAbsoluteTop(), 1 + 4 - 100);
	EXPECT_NEAR(slider->GetAbsoluteTop(), 11 + (88 - slider_length) * 100.f / 200.f, 0.01);
	list->SetScrollTop(1000);
	EXPECT_NEAR(slider->GetAbsoluteTop(), 11 + 88 - slider_length, 0.01);

	// Fewer items fit: the bar hides, the client area and the items widen again, the offset comes back.
	for (int i = 3; i < 10; i++)
		list->RemoveChild(document->GetElementById("i" + std::to_string(i)));
	context->Update();
	EXPECT_FALSE(Shown(bar));
	EXPECT_EQ(list->GetClientWidth(), 208);
	EXPECT_EQ(document->GetElementById("i0")->GetBox().GetSize().x, 200);
	EXPECT_EQ(list->GetScrollTop(), 0);
}

// The bar under the pointer: an arrow steps a line (the list's line height,
// 14.4 px, rounded), the track pages by the client height towards the
// pointer, and the slider drags the content by the share of the track it
// travels, until the button comes up.
TEST_F(ScrollTest, ArrowsTrackAndSliderScrollTheList) {
	std::string items;
	for (int i = 0; i < 10; i++)
		items += "<div style='height: 30px'></div>";
	ElementDocument* document =
		Show("<div id='list' style='width: 200px; max-height: 100px; padding: 4px; border: 1px; overflow: auto'>" + items + "</div>");
	Element* list = document->GetElementById("list");
	auto click = [&](int x, int y) {
		context->ProcessMouseMove(x, y, 0);
		context->ProcessMouseButtonDown(0, 0);
		context->ProcessMouseButtonUp(0, 0);
	};
	click(203, 104); // the lower arrow
	EXPECT_EQ(list->GetScrollTop(), 14);
	click(203, 5); // the upper arrow
	EXPECT_EQ(list->GetScrollTop(), 0);
	click(203, 90); // the track below the slider
	EXPECT_EQ(list->GetScrollTop(), 108);
	click(203, 15); // the track above it
	EXPECT_EQ(list->GetScrollTop(), 0);

	// Grab the slider 4 px below its top and move 20 px down: 20 of its 57.14 px of travel.
	context->ProcessMouseMove(203, 15, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(203, 35, 0);
	const float travel = 88.f - 88.f * 108.f / 308.f;
	EXPECT_NEAR(list->GetScrollTop(), std::round(20.f / travel * 200.f), 1.f);
	context->ProcessMouseMove(203, 290, 0); // beyond the track: the far end
	EXPECT_EQ(list->GetScrollTop(), 200);
	context->ProcessMouseButtonUp(0, 0);
	context->ProcessMouseMove(203, 15, 0);
	EXPECT_EQ(list->GetScrollTop(), 200) << "the drag ended with the button";

	// The slider keeps the pointer once grabbed: the drag goes on after the pointer leaves the
	// context, and the release out there ends it.
	list->SetScrollTop(0);
	context->Update();
	context->ProcessMouseMove(203, 15, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseLeave();
	context->ProcessMouseMove(-40, 5000, 0);
	EXPECT_EQ(list->GetScrollTop(), 200) << "the drag lost the pointer outside the context";
	context->ProcessMouseMove(203, -10, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(list->GetScrollTop(), 0);
	context->ProcessMouseMove(203, 60, 0);
	EXPECT_EQ(list->GetScrollTop(), 0) << "the release outside did not end the drag";
}

// overflow: scroll shows its bars whether or not the content overflows; two
// bars shorten each other by their thickness (or scrollbar-margin when
// larger) and meet at the corner element. A fixed height keeps its box: the
// bars take their room from the client area.
TEST_F(ScrollTest, ScrollOverflowShowsBothBarsAndTheCorner) {
	struct Case {
		const char* margin;
		float shorten;
	} cases[] = {{"0px", 12}, {"30px", 30}};
	for (const Case& c : cases) {
		ElementDocument* document = Show(std::string("<div id='box' style='width: 150px; height: 90px; overflow: scroll; scrollbar-margin: ") +
			c.margin + "'><div style='height: 10px'></div></div>");
		Element* box = document->GetElementById("box");
		Element* vertical = Child(box, "scrollbarvertical");
		Element* horizontal = Child(box, "scrollbarhorizontal");
		Element* corner = Child(box, "scrollbarcorner");
		ASSERT_TRUE(vertical && horizontal && corner) << c.margin;
		EXPECT_TRUE(Shown(vertical) && Shown(horizontal) && Shown(corner));
		EXPECT_EQ(box->GetBox().GetSize(), Vector2f(150, 90));
		EXPECT_EQ(box->GetClientWidth(), 138);
		EXPECT_EQ(box->GetClientHeight(), 78);
		EXPECT_EQ(vertical->GetBox().GetSize(BoxArea::Border), Vector2f(12, 90 - c.shorten)) << c.margin;
		EXPECT_EQ(horizontal->GetBox().GetSize(BoxArea::Border), Vector2f(150 - c.shorten, 12)) << c.margin;
		EXPECT_EQ(horizontal->GetAbsoluteTop(), 78);
		EXPECT_EQ(corner->GetAbsoluteLeft(), 138);
		EXPECT_EQ(corner->GetAbsoluteTop(), 78);
		EXPECT_EQ(corner->GetBox().GetSize(), Vector2f(12, 12));
		document->Close();
		context->Update();
	}
}

// A wheel step over a list scrolls it smoothly by three default line heights
// (43 px at dp 1), easing out over the following updates; steps that come
// while it moves add up; the innermost list that scrolls on the axis takes the
// wheel even at its end; a listener that stops the event keeps the list still.
TEST_F(ScrollTest, WheelScrollsTheNearestListSmoothly) {
	std::string items;
	for (int i = 0; i < 20; i++)
		items += "<div style='height: 40px'></div>";
	ElementDocument* document = Show("<div id='outer' style='height: 200px; overflow: auto'>"
									 "<div id='inner' style='height: 100px; overflow: auto'>" +
		items + "</div><div style='height: 600px'></div></div>");
	Element* outer = document->GetElementById("outer");
	Element* inner = document->GetElementById("inner");
	context->ProcessMouseMove(20, 20, 0);
	ASSERT_TRUE(inner->Contains(context->GetHoverElement()));

	EXPECT_FALSE(context->ProcessMouseWheel(Vector2f(0, 1), 0));
	EXPECT_EQ(inner->GetScrollTop(), 0) << "nothing moves before time passes";
	system.time = 0.05;
	context->Update();
	const float early = inner->GetScrollTop();
	EXPECT_GT(early, 0);
	EXPECT_LT(early, 43);
	system.time = 1.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), 43);
	EXPECT_EQ(outer->GetScrollTop(), 0);

	// Two steps in a row go 86 px further.
	context->ProcessMouseWheel(Vector2f(0, 1), 0);
	system.time = 1.02;
	context->Update();
	context->ProcessMouseWheel(Vector2f(0, 1), 0);
	system.time = 2.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), 43 + 86);

	// At its end the inner list still takes the wheel.
	inner->SetScrollTop(10000);
	const float end = inner->GetScrollTop();
	context->ProcessMouseWheel(Vector2f(0, 3), 0);
	system.time = 3.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), end);
	EXPECT_EQ(outer->GetScrollTop(), 0);

	// Upwards, and an instant scroll ends a smooth one at once.
	context->ProcessMouseWheel(Vector2f(0, -2), 0);
	inner->ScrollTo(Vector2f(0, 5), ScrollBehavior::Instant);
	system.time = 4.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), 5);

	struct Stop : EventListener {
		void ProcessEvent(Event& event) override { event.StopPropagation(); }
	} stop;
	inner->AddEventListener(EventId::Mousescroll, &stop);
	EXPECT_FALSE(context->ProcessMouseWheel(Vector2f(0, 1), 0)) << "the listener consumed it";
	system.time = 5.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), 5);
	inner->RemoveEventListener(EventId::Mousescroll, &stop);

	// dp ratio 2 doubles the step.
	context->SetDensityIndependentPixelRatio(2.f);
	context->Update();
	inner->SetScrollTop(0);
	context->ProcessMouseWheel(Vector2f(0, 1), 0);
	system.time = 6.0;
	context->Update();
	EXPECT_EQ(inner->GetScrollTop(), 86);
}

// ScrollIntoView with the nearest alignment moves each container only as far
// as needed, inner first, then the outer one to where the inner scroll leaves
// the element; smooth gets there over the updates, instant at once.
TEST_F(ScrollTest, ScrollIntoViewNearestThroughNestedLists) {
	struct Case {
		ScrollBehavior behavior;
	} cases[] = {{ScrollBehavior::Instant}, {ScrollBehavior::Smooth}};
	for (const Case& c : cases) {
		std::string items;
		for (int i = 0; i < 20; i++)
			items += "<div id='i" + std::to_string(i) + "' style='height: 30px'></div>";
		ElementDocument* document = Show("<div id='outer' style='height: 100px; overflow: hidden'><div style='height: 150px'></div>"
										 "<div id='inner' style='height: 90px; overflow: hidden'>" +
			items + "</div></div>");
		Element* outer = document->GetElementById("outer");
		Element* inner = document->GetElementById("inner");
		Element* target = document->GetElementById("i10"); // 300 px into the inner list
		target->ScrollIntoView(ScrollIntoViewOptions(ScrollAlignment::Nearest, ScrollAlignment::Nearest, c.behavior));
		if (c.behavior == ScrollBehavior::Smooth) {
			EXPECT_EQ(inner->GetScrollTop(), 0);
			system.time += 2.0;
			context->Update();
		}
		// Its bottom meets the inner list's bottom, then the inner list's bottom meets the outer one's.
		EXPECT_EQ(inner->GetScrollTop(), 330 - 90);
		EXPECT_EQ(outer->GetScrollTop(), 150 + 90 - 100);
		EXPECT_EQ(target->GetAbsoluteTop(), 100 - 30);

		// Already in view: nothing moves.
		document->GetElementById("i9")->ScrollIntoView(ScrollIntoViewOptions(ScrollAlignment::Nearest, ScrollAlignment::Nearest));
		EXPECT_EQ(inner->GetScrollTop(), 240);
		document->Close();
		context->Update();
	}
}

// Painting clips each element to the client areas of the ancestors whose
// overflow is not visible, intersected; clip: none escapes them all, a number
// ignores that many, the scrollbars are not cut by their own container, and
// clip: always clips an overflow: visible box too.
TEST_F(ScrollTest, ClipRegionsIntersectTheClippingAncestors) {
	ElementDocument* document =
		Show("<div id='a' style='margin-left: 10px; width: 100px; height: 100px; overflow: hidden'>"
			 "<div id='b' style='margin-left: 50px; width: 100px; height: 50px; overflow: auto'>"
			 "<div id='c' style='height: 200px'></div><div id='free' style='clip: none'></div><div id='one' style='clip: 1'></div></div>"
			 "<div id='d' style='clip: always; width: 20px; height: 20px; padding: 5px'><div id='e'></div></div></div>"
			 "<div id='outside'></div>");
	struct Case {
		const char* id;
		bool clipped;
		Vector2f origin, size;
	} cases[] = {
		{"a", false, {}, {}},
		{"b", true, {10, 0}, {100, 100}},
		{"c", true, {60, 0}, {50, 50}}, // b's client area (100 - 12 wide) cut by a's right edge at 110
		{"free", false, {}, {}},
		{"one", true, {10, 0}, {100, 100}},
		{"e", true, {10, 50}, {30, 30}},
		{"outside", false, {}, {}},
	};
	for (const Case& c : cases) {
		Vector2f origin, size;
		const bool clipped = GetClipRegion(document->GetElementById(c.id), origin, size);
		EXPECT_EQ(clipped, c.clipped) << c.id;
		if (clipped && c.clipped) {
			EXPECT_EQ(origin, c.origin) << c.id;
			EXPECT_EQ(size, c.size) << c.id;
		}
	}
	Element* bar = Child(document->GetElementById("b"), "scrollbarvertical");
	ASSERT_NE(bar, nullptr);
	Vector2f origin, size;
	ASSERT_TRUE(GetClipRegion(bar, origin, size));
	EXPECT_EQ(origin, Vector2f(10, 0)) << "the bar is cut by a, not by b";
	EXPECT_EQ(size, Vector2f(100, 100));
}

} // namespace
