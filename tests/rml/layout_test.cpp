// Layout as the engine's callers see it: what triggers a relayout, the
// element metrics read by the UI, and hit testing over laid-out boxes. The
// boxes themselves are checked against Chromium in oracle_test.cpp.
#include "test_support.h"

using namespace Rml;
using rml_test::EngineTest;

namespace {

class LayoutTest : public EngineTest {
protected:
	ElementDocument* Show(const std::string& body, const std::string& rcss = "") {
		ElementDocument* document =
			Load("<rml><head><style>div { display: block; } " + rcss + "</style></head><body style='width: 400px; height: 300px'>" +
				body + "</body></rml>");
		document->Show();
		context->Update();
		return document;
	}
};

// A change lays out its own document only: a box set by hand in another
// document survives the update, and goes once that document changes too.
TEST_F(LayoutTest, OnlyChangedDocumentsLayOutAgain) {
	ElementDocument* a = Show("<div id='x' style='width: 10px; height: 10px'></div>");
	ElementDocument* b = Show("<div id='y' style='width: 20px; height: 20px'>t</div>");
	Element* x = a->GetElementById("x");
	Element* y = b->GetElementById("y");
	ASSERT_EQ(y->GetBox().GetSize(), Vector2f(20, 20));
	const Box marker(Vector2f(77, 77));
	y->SetBox(marker);

	x->SetProperty("width", "30px");
	context->Update();
	EXPECT_EQ(x->GetBox().GetSize(), Vector2f(30, 10));
	EXPECT_EQ(y->GetBox(), marker);

	context->Update(); // nothing changed
	EXPECT_EQ(y->GetBox(), marker);

	static_cast<ElementText*>(y->GetFirstChild())->SetText("changed");
	context->Update();
	EXPECT_EQ(y->GetBox().GetSize(), Vector2f(20, 20));

	y->SetBox(marker);
	context->SetDimensions(Vector2i(800, 600));
	context->Update();
	EXPECT_EQ(y->GetBox().GetSize(), Vector2f(20, 20));
}

TEST_F(LayoutTest, RenderReportsThatNothingWasDrawn) {
	Show("<div style='width: 10px; height: 10px; background-color: red'></div>");
	EXPECT_FALSE(context->Render());
}

// Offsets, client and scroll metrics of a scroll container and its content.
TEST_F(LayoutTest, MetricsOfAScrollContainer) {
	ElementDocument* document = Show("<div id='list' style='margin: 10px; padding: 5px; border: 2px; height: 100px; overflow: auto'>"
									 "<div id='first' style='height: 80px'></div><div id='second' style='height: 80px; margin-top: 7px'></div></div>");
	Element* list = document->GetElementById("list");
	Element* second = document->GetElementById("second");
	EXPECT_EQ(list->GetAbsoluteLeft(), 10);
	EXPECT_EQ(list->GetAbsoluteTop(), 10);
	EXPECT_EQ(list->GetClientWidth(), 400 - 20 - 4);
	EXPECT_EQ(list->GetClientHeight(), 110);
	EXPECT_EQ(list->GetScrollHeight(), 5 + 80 + 7 + 80 + 5);
	EXPECT_EQ(second->GetOffsetParent(), list);
	EXPECT_EQ(second->GetOffsetTop(), 2 + 5 + 80 + 7);
	EXPECT_EQ(second->GetAbsoluteTop(), 10 + 2 + 5 + 80 + 7);
	list->SetScrollTop(1000);
	EXPECT_EQ(list->GetScrollTop(), list->GetScrollHeight() - list->GetClientHeight());
	EXPECT_EQ(second->GetAbsoluteTop(), 10 + 2 + 5 + 80 + 7 - list->GetScrollTop());
}

// The topmost laid-out box under the pointer takes the hover; later siblings
// and absolute boxes lie above earlier ones, display: none takes no room,
// overflow: hidden cuts off what lies outside the box.
TEST_F(LayoutTest, HitTestingUsesLaidOutBoxes) {
	ElementDocument* document = Show("<div id='top' style='height: 50px'></div><div id='gone' style='display: none; height: 50px'></div>"
									 "<div id='next' style='height: 50px'></div>"
									 "<div id='over' style='position: absolute; left: 10px; top: 40px; width: 20px; height: 20px'></div>"
									 "<div id='clip' style='position: absolute; top: 200px; width: 50px; height: 10px; overflow: hidden'>"
									 "<div id='clipped' style='height: 50px'></div></div>"
									 "<div style='position: absolute; top: 0; left: 400px; width: 20px; height: 20px'><div id='wide' style='height: 5px'></div></div>");
	struct Case {
		int x, y;
		const char* id;
	} cases[] = {{5, 5, "top"}, {5, 55, "next"}, {15, 45, "over"}, {15, 59, "over"}, {35, 45, "top"}, {5, 150, "body"},
		{5, 205, "clipped"}, {5, 235, "body"}, {405, 2, "wide"}};
	for (const Case& c : cases) {
		context->ProcessMouseMove(c.x, c.y, 0);
		Element* hover = context->GetHoverElement();
		ASSERT_NE(hover, nullptr) << c.x << "," << c.y;
		EXPECT_EQ(hover == document ? std::string("body") : hover->GetId(), c.id) << c.x << "," << c.y;
	}
}

} // namespace

namespace {

// Flex items are measured before they are placed; nested flex must not lay out
// each level once per ancestor (2^depth), so a deep nest finishes at once.
TEST_F(LayoutTest, DeeplyNestedFlexLaysOutOnce) {
	std::string markup;
	const int depth = 60;
	for (int i = 0; i < depth; i++)
		markup += std::string("<div style='display: flex; padding: 1px; flex-direction: ") + (i % 2 ? "row" : "column") + "'>";
	markup += "<div id='leaf' style='width: 10px; height: 10px'></div>";
	for (int i = 0; i < depth; i++)
		markup += "</div>";
	ElementDocument* document = Show(markup);
	Element* leaf = document->GetElementById("leaf");
	EXPECT_EQ(leaf->GetAbsoluteTop(), float(depth));
	EXPECT_EQ(leaf->GetBox().GetSize(), Vector2f(10, 10));
}

} // namespace
