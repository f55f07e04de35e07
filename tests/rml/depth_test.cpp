// Trees built through the interface piece by piece: each parse caps its own nesting,
// so only the attach can stop a tree that layout, styling and teardown would recurse
// through until the stack runs out. Every way of attaching a subtree stops at the
// same depth with a message, and the tree below the cap lays out and closes.
#include "test_support.h"

#include <RmlUi/Core.h>
#include <chrono>
#include <functional>

using namespace Rml;

namespace {

constexpr int kCap = 512; // levels from the top of the tree, the context's root counted

class DepthTest : public rml_test::EngineTest {
protected:
	static Element* Leaf(Element* e) {
		while (e->GetNumChildren() > 0)
			e = e->GetChild(0);
		return e;
	}
	static int Depth(const Element* e) {
		int depth = 0;
		for (; e; e = e->GetParentNode())
			depth++;
		return depth;
	}
	static String Nest(int levels, const String& style = String()) {
		String open, close;
		for (int i = 0; i < levels; i++) {
			open += "<div" + (style.empty() ? String() : " style='" + style + "'") + ">";
			close += "</div>";
		}
		return open + "x" + close;
	}
};

// Chunks of 200 levels, each under the last one's deepest element, towards 20,000
// levels: the build stops at the cap, takes well under its bound even under the
// sanitizers, and layout of flex, inline-block and block levels at the
// cap returns.
TEST_F(DepthTest, ChunkedBuildsStopAtTheCap) {
	struct Case {
		const char* name;
		String style;
		std::function<void(Element*, int)> grow; // adds `levels` under the element
	};
	const std::vector<Case> cases = {
		{"inner rml", "", [](Element* leaf, int levels) { leaf->SetInnerRML(Nest(levels)); }},
		{"inner rml of flex boxes", "display: flex", [](Element* leaf, int levels) { leaf->SetInnerRML(Nest(levels, "display: flex")); }},
		{"inline blocks", "display: inline-block", [](Element* leaf, int levels) { leaf->SetInnerRML(Nest(levels, "display: inline-block")); }},
		{"appended chains", "", [](Element* leaf, int levels) {
			 ElementPtr top = leaf->GetOwnerDocument()->CreateElement("div");
			 Element* bottom = top.get();
			 for (int i = 1; i < levels; i++)
				 bottom = bottom->AppendChild(leaf->GetOwnerDocument()->CreateElement("div"));
			 leaf->AppendChild(std::move(top));
		 }},
		{"inserted one by one", "", [](Element* leaf, int levels) {
			 for (int i = 0; i < levels && leaf; i++) {
				 Element* text = leaf->AppendChild(leaf->GetOwnerDocument()->CreateTextNode("t"));
				 leaf = leaf->InsertBefore(leaf->GetOwnerDocument()->CreateElement("div"), text);
			 }
		 }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		system.messages.clear();
		ElementDocument* document = Load("<rml><body></body></rml>");
		ASSERT_NE(document, nullptr);
		document->Show();
		double seconds = 0;
		for (int chunk = 0; chunk < 100; chunk++) {
			const auto start = std::chrono::steady_clock::now();
			c.grow(Leaf(document), 200);
			seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			// Layout once part way and once at the end (deep inline blocks are slow to lay out).
			if (chunk == 1)
				context->Update();
		}
		context->Update();
		EXPECT_TRUE(system.Logged("the element tree would be deeper than 512 levels")) << c.name;
		Element* leaf = Leaf(document);
		EXPECT_LE(Depth(leaf), kCap);
		// A text node or a level short; a chain attached whole is refused whole.
		EXPECT_GT(Depth(leaf), kCap - 200);
		EXPECT_LT(seconds, 10.0);
		context->Render();
		document->Close();
		context->Update();
	}
}

// Attaching a subtree counts its height: a 300-level chain refused under an element at
// depth 300, by append, insert, replace and inner RML alike, each leaving the tree as it was.
TEST_F(DepthTest, EveryAttachCountsTheSubtreesHeight) {
	ElementDocument* document = Load("<rml><body>" + Nest(250) + "</body></rml>");
	ASSERT_NE(document, nullptr);
	Element* deep = Leaf(document)->GetParentNode(); // the innermost div
	deep->SetInnerRML(Nest(40) ); // to depth ~300
	deep = Leaf(document)->GetParentNode();
	const int depth = Depth(deep);
	ASSERT_GT(depth, 280);
	auto chain = [&](int levels) {
		ElementPtr top = document->CreateElement("div");
		Element* bottom = top.get();
		for (int i = 1; i < levels; i++)
			bottom = bottom->AppendChild(document->CreateElement("div"));
		return top;
	};
	Element* sibling = deep->AppendChild(document->CreateElement("p"));
	ASSERT_NE(sibling, nullptr);
	const String before = document->GetInnerRML();

	struct Case {
		const char* name;
		std::function<bool()> attach; // true when something was attached
	};
	const std::vector<Case> cases = {
		{"append", [&] { return deep->AppendChild(chain(kCap - depth + 1)) != nullptr; }},
		{"insert", [&] { return deep->InsertBefore(chain(kCap - depth + 1), sibling) != nullptr; }},
		{"replace", [&] { return deep->ReplaceChild(chain(kCap - depth + 1), sibling) != nullptr; }},
		{"inner rml", [&] { sibling->SetInnerRML(Nest(kCap - depth + 1)); return sibling->GetNumChildren() > 0 && Depth(Leaf(sibling)) > kCap; }},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		system.messages.clear();
		EXPECT_FALSE(c.attach());
		EXPECT_TRUE(system.Logged("is not attached under <")) << c.name;
		EXPECT_TRUE(system.Logged("deeper than 512 levels")) << c.name;
		EXPECT_EQ(sibling->GetParentNode(), deep) << c.name;
		if (std::string(c.name) != "inner rml")
			EXPECT_EQ(document->GetInnerRML(), before) << c.name;
	}
	// One level less fits.
	system.messages.clear();
	Element* fitted = deep->AppendChild(chain(kCap - depth));
	ASSERT_NE(fitted, nullptr);
	EXPECT_EQ(Depth(Leaf(fitted)), kCap);
	EXPECT_FALSE(system.Logged("deeper than"));
	context->Update();
}

} // namespace
