// Contexts, documents and elements: creation, the tree, markup in and out,
// lookups, showing and ordering documents, plugins, and malformed markup.
#include "test_support.h"
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace Rml;
using rml_test::EngineTest;

namespace {

// Adds nothing to EngineTest. The tests below lean on its context, on Load() for markup held in a
// string, and on system, whose collected messages Logged() searches. gtest builds a new fixture
// object for each TEST_F, so a count such as GetNumDocuments() is checked against that test's own
// documents.
class DocumentTest : public EngineTest {};

// A separate type lets a test tell by dynamic_cast which instancer built an element, and the
// change list shows what the element was told about its attributes.
class Fancy : public Element {
public:
	explicit Fancy(const String& tag) : Element(tag) {}
	std::vector<String> changes;

protected:
	// Calls the base handler first so that ids, classes and other attributes keep working, then
	// appends one "name=value" entry per changed attribute. An attribute written without a value
	// reads as an empty string, so "primary" is kept as "primary=".
	void OnAttributeChange(const ElementAttributes& changed) override {
		Element::OnAttributeChange(changed);
		for (const auto& [name, value] : changed)
			changes.push_back(name + "=" + value.Get<String>());
	}
};

// Counts both halves of an element's life. Elements made here come back to ReleaseElement() of the
// same instancer, so the gap between made and released is the number still alive.
class CountingInstancer : public ElementInstancer {
public:
	ElementPtr InstanceElement(Element*, const String& tag, const XMLAttributes&) override {
		made++;
		return ElementPtr(new Fancy(tag));
	}
	// Pairs with the plain new in InstanceElement(). Whoever changes one allocation must change
	// the other to match.
	void ReleaseElement(Element* element) override {
		released++;
		delete element;
	}
	int made = 0, released = 0;
};

// Writes each callback into one list, so a test can compare the order of plugin calls and document
// events as well as their presence. The constructor argument is handed back as the mask of event
// classes the plugin asks for.
class RecordingPlugin : public Plugin {
public:
	explicit RecordingPlugin(int classes) : classes_(classes) {}
	int GetEventClasses() override { return classes_; }
	void OnInitialise() override { log.push_back("initialise"); }
	void OnShutdown() override { log.push_back("shutdown"); }
	void OnDocumentOpen(Context*, const String& path) override { log.push_back("open " + path); }
	// Hooks the listener on while the document is being announced, which is early enough to catch
	// the Load event that follows. The log then shows "load body" before "event load".
	void OnDocumentLoad(ElementDocument* document) override {
		log.push_back("load " + document->GetTagName());
		document->AddEventListener(EventId::Load, &listener);
	}
	void OnDocumentUnload(ElementDocument*) override { log.push_back("unload"); }
	void OnElementCreate(Element* e) override { log.push_back("create " + e->GetTagName()); }

	struct LoadListener : EventListener {
		// Has no initial value: a test must point it at the plugin's log before the first document
		// loads, because ProcessEvent() writes through it.
		std::vector<String>* log;
		void ProcessEvent(Event& e) override { log->push_back("event " + e.GetType()); }
	} listener;
	std::vector<String> log;

private:
	int classes_;
};

// Lists child tags in index order. Generated children sit behind the DOM ones, so the same
// GetChild(i) loop serves both modes, and the flag merely decides how far the index runs.
std::vector<String> Tags(Element* parent, bool include_non_dom = false) {
	std::vector<String> tags;
	for (int i = 0; i < parent->GetNumChildren(include_non_dom); i++)
		tags.push_back(parent->GetChild(i)->GetTagName());
	return tags;
}

} // namespace

TEST_F(DocumentTest, EmptyAndLoadedDocuments) {
	ElementDocument* empty = context->CreateDocument("body");
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->GetTagName(), "body");
	EXPECT_EQ(empty->GetContext(), context);
	EXPECT_EQ(empty->GetOwnerDocument(), empty);
	EXPECT_EQ(empty->GetParentNode(), context->GetRootElement());
	// A created document stays hidden until Show() is called on it.
	EXPECT_FALSE(empty->IsVisible());

	// The process id in the folder name keeps test processes running side by side from overwriting
	// each other's files.
	const auto folder = std::filesystem::temp_directory_path() / ("rml-doc-" + std::to_string(::getpid()));
	std::filesystem::create_directories(folder / "styles");
	// The temporary stream is destroyed at the end of the statement, which flushes and closes the
	// file before LoadDocument() reads it.
	std::ofstream(folder / "styles" / "linked.rcss") << "p { width: 11px; }";
	// The linked sheet sets the width and the inline style sets the height, so each value can come
	// from one source alone. The href is relative to the folder of the document, not to the
	// working directory.
	std::ofstream(folder / "doc.rml") << R"(<rml>
<head>
  <title>  The Title </title>
  <link type="text/rcss" href="styles/linked.rcss"/>
  <style>p { height: 12px; }</style>
</head>
<body id="main" class="root">
  <p id="para">Hello &amp; welcome</p>
</body>
</rml>)";
	ElementDocument* loaded = context->LoadDocument((folder / "doc.rml").string());
	ASSERT_NE(loaded, nullptr);
	// Width and height come from style rules and not from attributes, so the update runs before
	// they are read.
	loaded->UpdateDocument();
	EXPECT_EQ(loaded->GetTitle(), "The Title");
	EXPECT_EQ(loaded->GetSourceURL(), (folder / "doc.rml").string());
	EXPECT_EQ(loaded->GetId(), "main");
	EXPECT_TRUE(loaded->IsClassSet("root"));
	Element* p = loaded->GetElementById("para");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->GetProperty(PropertyId::Width)->ToString(), "11px");
	EXPECT_EQ(p->GetProperty(PropertyId::Height)->ToString(), "12px");
	auto* text = dynamic_cast<ElementText*>(p->GetFirstChild());
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text->GetText(), "Hello & welcome");
	EXPECT_EQ(context->GetDocument("main"), loaded);
	// Two documents: the empty one from CreateDocument() and the loaded one.
	EXPECT_EQ(context->GetNumDocuments(), 2);

	// A second document linking the same file shares its parsed sheet.
	auto first = Factory::InstanceStyleSheetFile((folder / "styles" / "linked.rcss").string());
	EXPECT_EQ(first, Factory::InstanceStyleSheetFile((folder / "styles" / "linked.rcss").string()));
	// A file that cannot be opened gives a null document and a log message, so callers have to
	// check the pointer.
	EXPECT_EQ(context->LoadDocument((folder / "missing.rml").string()), nullptr);
	EXPECT_TRUE(system.Logged("Failed to open the document"));
	std::filesystem::remove_all(folder);
}

TEST_F(DocumentTest, FactoryUsesInstancersByTag) {
	static CountingInstancer fancy; // instancers outlive the engine
	// The static object survives when the test is repeated in one process. Assigning a fresh one
	// sets both counters back to zero.
	fancy = CountingInstancer();
	// Registered in capitals and looked up in lower case, which shows that tag names are matched
	// without regard to case.
	Factory::RegisterElementInstancer("FANCY", &fancy);
	EXPECT_EQ(Factory::GetElementInstancer("fancy"), &fancy);
	EXPECT_NE(Factory::GetElementInstancer("unknown-tag"), nullptr); // the "*" fallback
	ElementDocument* document = Load("<rml><body><fancy id='f' colour='red' primary></fancy><widget id='w'/></body></rml>");
	auto* f = dynamic_cast<Fancy*>(document->GetElementById("f"));
	ASSERT_NE(f, nullptr);
	// The changes arrive in the order the attributes stand in the markup, and the bare attribute
	// has an empty value.
	EXPECT_EQ(f->changes, (std::vector<String>{"id=f", "colour=red", "primary="}));
	EXPECT_EQ(f->GetInstancer(), &fancy);
	Element* w = document->GetElementById("w");
	ASSERT_NE(w, nullptr);
	// No instancer was registered for "widget", so the fallback made a plain element and the cast
	// fails.
	EXPECT_EQ(dynamic_cast<Fancy*>(w), nullptr);
	ElementPtr made = document->CreateElement("fancy");
	// One element came from the markup and one from CreateElement(): both routes go through the
	// instancer.
	EXPECT_EQ(fancy.made, 2);
	// This element was never put into a tree, so the pointer is its sole owner and resetting it
	// releases the element at once.
	made.reset();
	EXPECT_EQ(fancy.released, 1);
	document->Close();
	// The update gives the context the chance to free the closed document before the second
	// release is counted.
	context->Update();
	EXPECT_EQ(fancy.released, 2);
}

TEST_F(DocumentTest, TreeOperationsAndWalks) {
	ElementDocument* document = context->CreateDocument();
	Element* a = document->AppendChild(document->CreateElement("a"));
	Element* c = document->AppendChild(document->CreateElement("c"));
	// Passing false appends a generated child, which stays out of the plain child count and out of
	// the markup.
	Element* generated = document->AppendChild(document->CreateElement("scrollbarvertical"), false);
	Element* b = document->InsertBefore(document->CreateElement("b"), c);
	// Appended after the generated scrollbar, yet it lands in front of it. DOM children stay
	// together at the low indexes, giving a, b, c, d, scrollbarvertical.
	Element* d = document->AppendChild(document->CreateElement("d"));
	EXPECT_EQ(Tags(document), (std::vector<String>{"a", "b", "c", "d"}));
	EXPECT_EQ(Tags(document, true), (std::vector<String>{"a", "b", "c", "d", "scrollbarvertical"}));
	EXPECT_EQ(document->GetNumChildren(), 4);
	EXPECT_EQ(document->GetNumChildren(true), 5);
	EXPECT_EQ(a->GetNextSibling(), b);
	EXPECT_EQ(c->GetPreviousSibling(), b);
	EXPECT_EQ(document->GetFirstChild(), a);
	// GetLastChild() does count generated children, unlike GetNumChildren() without arguments, so
	// here it is not the child at index 3.
	EXPECT_EQ(document->GetLastChild(), generated);
	EXPECT_EQ(generated->GetParentNode(), document);
	EXPECT_EQ(generated->GetOwnerDocument(), document);
	EXPECT_EQ(b->GetParentNode(), document);
	// An index past the end gives null instead of failing; there are five children in all.
	EXPECT_EQ(document->GetChild(9), nullptr);

	// RemoveChild() hands ownership to the caller. The raw pointer b stays usable below because
	// removed keeps the element alive.
	ElementPtr removed = document->RemoveChild(b);
	ASSERT_EQ(removed.get(), b);
	EXPECT_EQ(b->GetParentNode(), nullptr);
	EXPECT_EQ(b->GetOwnerDocument(), nullptr);
	EXPECT_EQ(Tags(document), (std::vector<String>{"a", "c", "d"}));
	// Ownership moves into c, and the owner document that was cleared by the removal is set again.
	Element* moved = c->AppendChild(std::move(removed));
	EXPECT_EQ(moved->GetParentNode(), c);
	EXPECT_EQ(moved->GetOwnerDocument(), document);
	// The new element takes over the position of d, and the old one is returned to the caller, who
	// now owns it.
	ElementPtr replaced = document->ReplaceChild(document->CreateElement("e"), d);
	EXPECT_EQ(replaced.get(), d);
	EXPECT_EQ(Tags(document), (std::vector<String>{"a", "c", "e"}));
	EXPECT_EQ(document->RemoveChild(moved), nullptr); // not a direct child
	// Contains() looks through the whole subtree, so a grandchild counts although RemoveChild()
	// refused it.
	EXPECT_TRUE(document->Contains(moved));
	EXPECT_FALSE(a->Contains(moved));

	// Inner markup replaces the document children and keeps the generated ones.
	document->SetInnerRML("<p class=\"x\">one &lt;two&gt;</p><br/>tail");
	// The earlier children a, c and e are replaced, so the checks from here on go through document
	// and no longer use the old pointers.
	EXPECT_EQ(Tags(document, true), (std::vector<String>{"p", "br", "#text", "scrollbarvertical"}));
	// Writing the markup back escapes the angle brackets again, closes br as "<br />" and leaves
	// the generated scrollbar out.
	EXPECT_EQ(document->GetInnerRML(), "<p class=\"x\">one &lt;two&gt;</p><br />tail");
	document->GetFirstChild()->SetInnerRML("");
	EXPECT_EQ(document->GetInnerRML(), "<p class=\"x\" /><br />tail");
}

TEST_F(DocumentTest, AttributesIdsAndClasses) {
	ElementDocument* document = context->CreateDocument();
	Element* e = document->AppendChild(document->CreateElement("div"));
	e->SetAttribute("value", 5);
	e->SetAttribute("label", String("five"));
	EXPECT_EQ(e->GetAttribute<int>("value", 0), 5);
	// Stored as an int and read as a string: the typed getter converts. When the attribute is
	// missing, as with "missing" below, it returns the given default.
	EXPECT_EQ(e->GetAttribute<String>("value", ""), "5");
	EXPECT_EQ(e->GetAttribute<String>("label", ""), "five");
	EXPECT_EQ(e->GetAttribute<int>("missing", 3), 3);
	EXPECT_TRUE(e->HasAttribute("label"));
	EXPECT_EQ(e->GetNumAttributes(), 2);
	e->RemoveAttribute("label");
	EXPECT_FALSE(e->HasAttribute("label"));
	EXPECT_EQ(e->GetAttribute("label"), nullptr);
	e->SetId("named");
	EXPECT_EQ(e->GetId(), "named");
	// The id and the "id" attribute mirror each other, so setting one way can be read the other
	// way.
	EXPECT_EQ(e->GetAttribute<String>("id", ""), "named");
	EXPECT_EQ(document->GetElementById("named"), e);
	e->SetAttribute("class", String("one two  one"));
	EXPECT_TRUE(e->IsClassSet("two"));
	// The class attribute is split at spaces, and both the doubled space and the repeated name
	// fall away: "one two  one" becomes "one two".
	EXPECT_EQ(e->GetClassNames(), "one two");
	e->SetClass("three", true);
	e->SetClass("one", false);
	// Adding "three" puts it at the end, giving "one two three", and dropping "one" leaves "two
	// three".
	EXPECT_EQ(e->GetClassNames(), "two three");
	e->SetAttribute("lang", String("fr"));
	e->SetAttribute("dir", String("rtl"));
	document->UpdateDocument();
	EXPECT_EQ(e->GetComputedValues().language(), "fr");
	EXPECT_EQ(e->GetComputedValues().direction(), Style::Direction::Rtl);
	e->SetAttribute("style", String("width: 4px; bogus: 1"));
	// The style attribute is parsed one declaration at a time, so the unknown property is logged
	// while the width beside it still takes effect.
	EXPECT_EQ(e->GetLocalProperty(PropertyId::Width)->ToString(), "4px");
	EXPECT_TRUE(system.Logged("Unknown property 'bogus'"));
}

TEST_F(DocumentTest, LookupsAndQueries) {
	ElementDocument* document = Load(R"(<rml><body>
		<div id="a" class="k"><span id="b" class="k"></span><span id="c"></span></div>
		<p id="d"><span id="e" class="k"></span></p></body></rml>)");
	ElementList list;
	document->GetElementsByTagName(list, "span");
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[2]->GetId(), "e");
	list.clear();
	document->GetElementsByClassName(list, "k");
	EXPECT_EQ(list.size(), 3u);
	// Both b and c are spans under the div, but c is its last child. The span e is a last child
	// too, but its parent is a p.
	EXPECT_EQ(document->QuerySelector("div > span:last-child")->GetId(), "c");
	list.clear();
	document->QuerySelectorAll(list, "p span, #b");
	ASSERT_EQ(list.size(), 2u);
	// Results come in document order, not in the order of the selector list: "#b" is written
	// second, yet b comes before e in the tree.
	EXPECT_EQ(list[0]->GetId(), "b");
	Element* e = document->GetElementById("e");
	EXPECT_TRUE(e->Matches("p > .k"));
	EXPECT_FALSE(e->Matches("div .k"));
	EXPECT_EQ(e->Closest("p")->GetId(), "d");
	EXPECT_EQ(e->Closest("div"), nullptr);
	// Inside a query, :scope stands for the element the query was called on, here the div with id
	// a.
	EXPECT_EQ(document->GetElementById("a")->QuerySelector(":scope > #c")->GetId(), "c");
	EXPECT_EQ(document->QuerySelector("div >"), nullptr);
	EXPECT_TRUE(system.Logged("Invalid selector 'div >'"));
	EXPECT_EQ(document->GetElementById(""), nullptr);
}

TEST_F(DocumentTest, ShowHideOrderAndClose) {
	std::vector<std::string> log;
	rml_test::RecordingListener listener(&log, "L");
	ElementDocument* a = Load("<rml><body id='a'></body></rml>");
	ElementDocument* b = Load("<rml><body id='b'></body></rml>");
	for (ElementDocument* d : {a, b}) {
		d->AddEventListener(EventId::Show, &listener);
		d->AddEventListener(EventId::Hide, &listener);
		d->AddEventListener(EventId::Unload, &listener);
		// Both documents get the same 100 by 100 box, so the point (10, 10) lies in each of them
		// and the stacking order decides which one is hit.
		d->SetBox(Box(Vector2f(100, 100)));
	}
	// The document index runs from back to front, and a newly loaded document goes to the front.
	EXPECT_EQ(context->GetDocument(0), a);
	EXPECT_EQ(context->GetDocument(1), b);
	a->Show();
	EXPECT_TRUE(a->IsVisible());
	EXPECT_EQ(context->GetFocusElement(), a);
	// Focusing raised a above b.
	EXPECT_EQ(context->GetDocument(1), a);
	// Without a focus request, showing b neither takes the focus nor raises it, so a is still hit
	// first.
	b->Show(ModalFlag::None, FocusFlag::None);
	EXPECT_EQ(context->GetFocusElement(), a);
	EXPECT_EQ(context->GetElementAtPoint(Vector2f(10, 10)), a);
	b->PullToFront();
	EXPECT_EQ(context->GetDocument(1), b);
	EXPECT_EQ(context->GetElementAtPoint(Vector2f(10, 10)), b);
	b->PushToBack();
	EXPECT_EQ(context->GetDocument(0), b);
	a->Hide();
	EXPECT_FALSE(a->IsVisible());
	EXPECT_EQ(context->GetFocusElement(), b); // the focus left the hidden document
	EXPECT_EQ(context->GetElementAtPoint(Vector2f(10, 10)), b);
	// One listener serves both documents. The three entries are the show of a, the show of b and
	// the hide of a.
	EXPECT_EQ(log, (std::vector<std::string>{"L@a/target", "L@b/target", "L@a/target"}));

	a->Close();
	// Close() takes the document out of the count straight away, without waiting for the next
	// update.
	EXPECT_EQ(context->GetNumDocuments(), 1);
	context->Update();
	EXPECT_EQ(context->GetNumDocuments(), 1);
	EXPECT_EQ(log.back(), "L@a/target");
	context->UnloadAllDocuments();
	context->Update();
	EXPECT_EQ(context->GetNumDocuments(), 0);
	// With no document left, the focus falls back to the context's root element.
	EXPECT_EQ(context->GetFocusElement(), context->GetRootElement());
}

TEST_F(DocumentTest, PluginsHearTheirEventClasses) {
	RecordingPlugin documents(Plugin::EVT_DOCUMENT);
	RecordingPlugin everything(Plugin::EVT_ALL);
	// Set before the plugins are registered and before any document loads, since the load listener
	// writes through this pointer.
	documents.listener.log = &documents.log;
	everything.listener.log = &everything.log;
	RegisterPlugin(&documents);
	RegisterPlugin(&everything);
	ElementDocument* created = context->CreateDocument();
	Load("<rml><body><div/></body></rml>");
	// The narrower mask leaves out "initialise" and the element creations. A document from
	// CreateDocument() is announced as loaded but not as opened, since no source was read for it.
	EXPECT_EQ(documents.log,
		(std::vector<String>{"load body", "event load", "open [document from memory]", "load body", "event load"}));
	// Elements are announced as they are built, so the body and the div come between "open" and
	// "load".
	EXPECT_EQ(everything.log, (std::vector<String>{"initialise", "create body", "load body", "event load",
								   "open [document from memory]", "create body", "create div", "load body", "event load"}));
	created->Close();
	EXPECT_EQ(documents.log.back(), "unload");
	UnregisterPlugin(&everything);
	EXPECT_EQ(everything.log.back(), "shutdown");
	UnregisterPlugin(&documents);
}

TEST_F(DocumentTest, MalformedMarkupGivesErrorsAndAPartialDocument) {
	// One piece of body markup, a part of the message it must log, and the body content expected
	// afterwards. A null error means that no markup error may be logged.
	struct Case {
		const char* markup;
		const char* error;
		const char* inner;
	} cases[] = {
		{"<div><span>text</div>", "<span> is closed by </div>", "<div><span>text</span></div>"},
		{"<div>open", "<div> is closed by </body>", "<div>open</div>"},
		{"a < b", "'<' that starts no tag", "a &lt; b"},
		{"</p>after", "</p> closes nothing", "after"},
		{"<div id='x></div>", "attribute 'id' is not closed", "<div id=\"x&gt;&lt;/div&gt;&lt;/body&gt;&lt;/rml&gt;\" />"},
		{"<div a='1' a='2'/>", "attribute 'a' given twice", "<div a=\"1\" />"},
		{"x<!-- never closed", "comment is not closed", "x"},
		{"&bogus; &#65;&#x42;", nullptr, "&amp;bogus; AB"},
		{"<div =bad/>", "unexpected '='", "<div bad=\"\" />"},
	};
	for (const Case& c : cases) {
		// Clears the messages so that an error from one case cannot satisfy the check of the next.
		system.messages.clear();
		// The markup sits in front of the closing tags, which matters for unclosed pieces: an open
		// quote swallows "</body></rml>" into the attribute value, and an open div is reported as
		// closed by </body>.
		ElementDocument* document = Load(String("<rml><body>") + c.markup + "</body></rml>");
		ASSERT_NE(document, nullptr) << c.markup;
		if (c.error)
			EXPECT_TRUE(system.Logged(c.error)) << c.markup;
		else
			EXPECT_FALSE(system.Logged("Markup error")) << c.markup;
		EXPECT_EQ(document->GetInnerRML(), c.inner) << c.markup;
		document->Close();
	}
	system.messages.clear();
	ElementDocument* no_body = Load("<rml><head></head><div id='lost'/></rml>");
	ASSERT_NE(no_body, nullptr);
	EXPECT_TRUE(system.Logged("the document has no <body>"));
	// Content outside a body is kept in the document and not dropped.
	EXPECT_NE(no_body->GetElementById("lost"), nullptr);
	EXPECT_TRUE(system.Logged("[document from memory]:1:"));

	String deep;
	// Opens 2000 elements and closes none, to reach the nesting limit of the parser.
	for (int i = 0; i < 2000; i++)
		deep += "<div>";
	ElementDocument* nested = Load("<rml><body>" + deep + "</body></rml>");
	ASSERT_NE(nested, nullptr);
	EXPECT_TRUE(system.Logged("nested too deeply"));
	int depth = 0;
	// Follows the first child down from the body and counts the steps. The result has to stay far
	// below the 2000 levels written, while the document itself still loads.
	for (Element* e = nested; e->GetNumChildren() > 0; e = e->GetChild(0))
		depth++;
	EXPECT_LE(depth, 257);
}

TEST_F(DocumentTest, CloneCopiesTheSubtree) {
	ElementDocument* document = Load("<rml><body><div id='a' class='k' style='width: 3px'><span>t</span></div></body></rml>");
	// The copy keeps the id, the classes, the inline style and the children, but it belongs to the
	// caller and has no parent until it is added to a tree.
	ElementPtr clone = document->GetElementById("a")->Clone();
	ASSERT_TRUE(clone);
	EXPECT_EQ(clone->GetId(), "a");
	EXPECT_TRUE(clone->IsClassSet("k"));
	EXPECT_EQ(clone->GetLocalProperty(PropertyId::Width)->ToString(), "3px");
	EXPECT_EQ(clone->GetInnerRML(), "<span>t</span>");
	EXPECT_EQ(clone->GetParentNode(), nullptr);
}
