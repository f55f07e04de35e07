// Layout as the engine's callers see it: what triggers a relayout, the
// element metrics read by the UI, and hit testing over laid-out boxes. The
// boxes themselves are checked against Chromium in oracle_test.cpp.
#include "test_support.h"
#include <cstdio>
#include <functional>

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

namespace {

struct Snapshot {
	std::vector<std::string> lines;
	bool operator==(const Snapshot&) const = default;
};

void Take(Element* e, Snapshot& s, const std::string& path) {
	const Box& box = e->GetBox();
	char line[320];
	const Vector2f at = e->GetAbsoluteOffset(BoxArea::Border);
	std::snprintf(line, sizeof(line), "%s %s: at %.3f,%.3f content %.3f,%.3f padding %.1f,%.1f client %.3f,%.3f scroll %.3f,%.3f",
		path.c_str(), e->GetTagName().c_str(), at.x, at.y, box.GetSize().x, box.GetSize().y, box.GetEdge(BoxArea::Padding, BoxEdge::Left),
		box.GetEdge(BoxArea::Padding, BoxEdge::Top), e->GetClientWidth(), e->GetClientHeight(), e->GetScrollWidth(), e->GetScrollHeight());
	s.lines.push_back(line);
	for (int i = 0; i < e->GetNumChildren(true); i++)
		Take(e->GetChild(i), s, path + "/" + std::to_string(i));
}

Snapshot Take(Element* e) {
	Snapshot s;
	Take(e, s, "");
	return s;
}

// After each change, laying out only what changed gives the boxes that laying
// out the whole document again gives (a change of the context's size lays out
// everything, so going to another size and back is the reference).
TEST_F(LayoutTest, RelayoutOfChangesMatchesAFullLayout) {
	ElementDocument* document = Show(
		"<div id='rows' style='display: flex; flex-wrap: wrap; column-gap: 4px'>"
		"<div id='a' style='flex: 1 1 auto; padding: 3px'><span id='ta'>Alpha text</span></div>"
		"<div id='b' style='flex: 2 1 40px; display: flex; flex-direction: column'><div id='b1'>Beta one</div><div id='b2'>Two</div></div>"
		"<div id='c' style='width: 30%; position: relative'><div id='abs' style='position: absolute; right: 0; top: 5px'>Abs</div></div>"
		"</div>"
		"<div id='list' style='max-height: 60px; overflow: auto'><div id='l1' style='height: 20px'></div><div id='l2' style='height: 20px'></div></div>"
		"<p id='para' style='display: block; width: 120px'>Some words that wrap <span id='em'>inside</span> a paragraph.</p>"
		"<div id='deep' style='display: flex'><div style='display: flex; flex-direction: column'><div id='leaf'>leaf</div></div></div>",
		"scrollbarvertical { width: 10px; } body { font-family: Inter; font-size: 14px; }");
	ASSERT_TRUE(LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
	context->Update();
	auto text = [&](const char* id, const char* value) {
		static_cast<ElementText*>(document->GetElementById(id)->GetFirstChild())->SetText(value);
	};
	struct Change {
		const char* what;
		std::function<void()> apply;
	} changes[] = {
		{"longer text in a flex item", [&] { text("ta", "Alpha text that is a good deal longer than before"); }},
		{"text in a nested column", [&] { text("b1", "Beta one, now a longer line"); }},
		{"width of an item", [&] { document->GetElementById("c")->SetProperty("width", "10%"); }},
		{"items added to a list until it scrolls",
			[&] {
				for (int i = 0; i < 4; i++)
					document->GetElementById("list")->AppendChild(document->CreateElement("div"))->SetProperty("height", "20px");
			}},
		{"a list item removed", [&] { document->GetElementById("list")->RemoveChild(document->GetElementById("l1")); }},
		{"display none on an item", [&] { document->GetElementById("b")->SetProperty("display", "none"); }},
		{"and back", [&] { document->GetElementById("b")->RemoveProperty("display"); }},
		{"text in a span of a paragraph", [&] { text("em", "in and around"); }},
		{"deep leaf text", [&] { text("leaf", "a deeper leaf with more words"); }},
		{"colour only", [&] { document->GetElementById("a")->SetProperty("color", "red"); }},
		{"absolute box inset", [&] { document->GetElementById("abs")->SetProperty("top", "25px"); }},
		{"font size of the rows", [&] { document->GetElementById("rows")->SetProperty("font-size", "20px"); }},
	};
	for (const Change& c : changes) {
		c.apply();
		context->Update();
		const Snapshot incremental = Take(document);
		context->SetDimensions(Vector2i(999, 499));
		context->Update();
		context->SetDimensions(Vector2i(1000, 500));
		context->Update();
		const Snapshot full = Take(document);
		ASSERT_EQ(incremental.lines.size(), full.lines.size()) << c.what;
		for (size_t i = 0; i < full.lines.size(); i++)
			EXPECT_EQ(incremental.lines[i], full.lines[i]) << c.what;
	}
}

// A text change inside one flex row leaves the other rows as they were: a box
// set by hand inside another row survives the update (the row was not laid out
// again), while the changed row's boxes follow the new text.
TEST_F(LayoutTest, ATextChangeLaysOutOnlyItsOwnRow) {
	ElementDocument* document = Show("<div style='display: flex'><div id='x' style='flex: 1'>one</div><div style='width: 50px'></div></div>"
									 "<div style='display: flex'><div id='y' style='flex: 1'><div id='inner' style='height: 10px'></div></div></div>",
		"body { font-family: Inter; font-size: 14px; }");
	ASSERT_TRUE(LoadFontFace("/usr/share/fonts/opentype/inter/Inter-Regular.otf"));
	context->Update();
	Element* inner = document->GetElementById("inner");
	Element* x = document->GetElementById("x");
	const Box marker(Vector2f(77, 77));
	inner->SetBox(marker);
	const float before = x->GetFirstChild()->GetBox().GetSize().x;
	static_cast<ElementText*>(x->GetFirstChild())->SetText("one two three");
	context->Update();
	EXPECT_GT(x->GetFirstChild()->GetBox().GetSize().x, before);
	EXPECT_EQ(inner->GetBox(), marker);
}

} // namespace
