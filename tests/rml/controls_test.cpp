// Built-in controls driven through the context's input calls: select by mouse
// and keyboard, text fields (typing, caret moves, selection, clipboard,
// masking, one change per edit), checkboxes and radios, textarea lines, and
// images sized by their texture and tinted by image-color.
#include "RecordingRenderInterface.h"
#include "test_support.h"

using namespace Rml;
using rml_test::EngineTest;
using Rml::Testing::RecordingRenderInterface;

namespace {

constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

class ChangeLog : public EventListener {
public:
	void ProcessEvent(Event& event) override { values.push_back(event.GetParameter<String>("value", "?")); }
	std::vector<String> values;
};

class ClipboardSystem : public rml_test::CapturingSystemInterface {
public:
	void SetClipboardText(const String& text) override { clipboard = text; }
	void GetClipboardText(String& text) override { text = clipboard; }
	void ActivateKeyboard(Vector2f, float) override { keyboard = true; }
	void DeactivateKeyboard() override { keyboard = false; }
	String clipboard;
	bool keyboard = false;
};

class ControlsTest : public ::testing::Test {
protected:
	void SetUp() override {
		Rml::SetSystemInterface(&system);
		Rml::SetRenderInterface(&recorder);
		ASSERT_TRUE(Rml::Initialise());
		ASSERT_TRUE(Rml::LoadFontFace(kFont));
		context = Rml::CreateContext("main", Vector2i(400, 300));
	}
	void TearDown() override { Rml::Shutdown(); }
	ElementDocument* Show(const String& body) {
		ElementDocument* d = context->LoadDocumentFromMemory(
			"<rml><head><style>body { font-family: Inter; font-size: 16px; } div, select, option, selectvalue, input, textarea { display: block; } "
			"selectbox { display: block; }</style></head><body style='width: 400px; height: 300px'>" + body + "</body></rml>");
		d->Show();
		context->Update();
		return d;
	}
	void ClickAt(Element* e) {
		Vector2f p = e->GetAbsoluteOffset(BoxArea::Border) + e->GetBox().GetSize(BoxArea::Border) * 0.5f;
		context->ProcessMouseMove(int(p.x), int(p.y), 0);
		context->ProcessMouseButtonDown(0, 0);
		context->ProcessMouseButtonUp(0, 0);
		context->Update();
	}
	void Key(Input::KeyIdentifier key, int modifiers = 0) {
		context->ProcessKeyDown(key, modifiers);
		context->ProcessKeyUp(key, modifiers);
	}
	ClipboardSystem system;
	RecordingRenderInterface recorder;
	Context* context = nullptr;
};

TEST_F(ControlsTest, SelectChoosesByMouseAndKeyboard) {
	ElementDocument* d = Show("<select id='s' style='width: 100px; height: 20px'><option value='a'>Alpha</option>"
							  "<option value='b' selected>Beta</option><option value='c'>Gamma</option></select>");
	auto* select = dynamic_cast<ElementFormControlSelect*>(d->GetElementById("s"));
	ASSERT_NE(select, nullptr);
	ChangeLog log;
	select->AddEventListener(EventId::Change, &log);
	EXPECT_EQ(select->GetNumOptions(), 3);
	EXPECT_EQ(select->GetNumChildren(), 0); // the options moved into the generated box
	EXPECT_EQ(select->GetValue(), "b");
	EXPECT_TRUE(select->GetOption(1)->IsPseudoClassSet("checked"));

	ClickAt(select);
	ASSERT_TRUE(select->IsSelectBoxVisible());
	Element* gamma = select->GetOption(2);
	ASSERT_GT(gamma->GetBox().GetSize(BoxArea::Border).y, 0.f);
	ClickAt(gamma);
	EXPECT_FALSE(select->IsSelectBoxVisible());
	EXPECT_EQ(select->GetValue(), "c");
	EXPECT_TRUE(gamma->IsPseudoClassSet("checked"));
	EXPECT_FALSE(select->GetOption(1)->IsPseudoClassSet("checked"));

	// With the focus (the click gave it), Up chooses the previous option; Return opens, Escape closes.
	ASSERT_EQ(context->GetFocusElement(), select);
	Key(Input::KI_UP);
	EXPECT_EQ(select->GetValue(), "b");
	Key(Input::KI_UP);
	Key(Input::KI_UP); // stays on the first
	EXPECT_EQ(select->GetValue(), "a");
	EXPECT_EQ(context->GetFocusElement(), select);
	Key(Input::KI_RETURN);
	EXPECT_TRUE(select->IsSelectBoxVisible());
	Key(Input::KI_ESCAPE);
	EXPECT_FALSE(select->IsSelectBoxVisible());

	select->SetValue("c");
	select->SetValue("nothing"); // unknown values change nothing
	EXPECT_EQ(log.values, (std::vector<String>{"c", "b", "a", "c"}));
	select->RemoveEventListener(EventId::Change, &log);
}

// The parts are there before any option, the open box marks selectvalue and
// selectarrow (not the select), and the select's "value" follows every choice.
TEST_F(ControlsTest, SelectPartsValueAttributeAndOpenMark) {
	ElementDocument* d = Show("<div id='host'/>");
	ElementPtr made = d->CreateElement("select");
	auto* fresh = dynamic_cast<ElementFormControlSelect*>(made.get());
	ASSERT_NE(fresh, nullptr);
	std::vector<String> parts;
	for (int i = 0; i < fresh->GetNumChildren(true); i++)
		parts.push_back(fresh->GetChild(i)->GetTagName());
	EXPECT_EQ(parts, (std::vector<String>{"selectvalue", "selectarrow", "selectbox"}));
	EXPECT_EQ(fresh->GetNumChildren(), 0) << "the parts are not DOM children";
	auto* select = dynamic_cast<ElementFormControlSelect*>(d->GetElementById("host")->AppendChild(std::move(made)));
	select->SetProperty("width", "100px");
	select->SetProperty("height", "20px");
	select->Add("Alpha", "a");
	select->Add("Beta", "b");
	context->Update();
	ChangeLog log;
	select->AddEventListener(EventId::Change, &log);
	EXPECT_EQ(select->GetAttribute<String>("value", "?"), "a") << "the first option is chosen when added";

	Element* value = select->GetChild(0);
	Element* arrow = select->GetChild(1);
	ClickAt(select);
	ASSERT_TRUE(select->IsSelectBoxVisible());
	select->Focus(); // a press on an element without tab-index leaves the focus on the document
	EXPECT_TRUE(value->IsPseudoClassSet("checked"));
	EXPECT_TRUE(arrow->IsPseudoClassSet("checked"));
	EXPECT_FALSE(select->IsPseudoClassSet("checked"));
	Key(Input::KI_DOWN);
	EXPECT_EQ(select->GetAttribute<String>("value", "?"), "b");
	Key(Input::KI_RETURN);
	EXPECT_FALSE(select->IsSelectBoxVisible());
	EXPECT_FALSE(value->IsPseudoClassSet("checked"));
	EXPECT_FALSE(arrow->IsPseudoClassSet("checked"));

	// The attribute written from outside chooses, like SetValue; an unknown one chooses nothing.
	select->SetAttribute("value", String("a"));
	EXPECT_EQ(select->GetSelection(), 0);
	select->SetAttribute("value", String("zzz"));
	EXPECT_EQ(select->GetSelection(), 0);
	EXPECT_EQ(log.values, (std::vector<String>{"b", "a"}));
	select->RemoveAll();
	EXPECT_FALSE(select->HasAttribute("value"));
	select->RemoveEventListener(EventId::Change, &log);
}

TEST_F(ControlsTest, TextInputEditsWithCaretSelectionAndClipboard) {
	ElementDocument* d = Show("<input id='t' type='text' value='hello' style='width: 200px'/>");
	auto* input = dynamic_cast<ElementFormControlInput*>(d->GetElementById("t"));
	ASSERT_NE(input, nullptr);
	ChangeLog log;
	input->AddEventListener(EventId::Change, &log);
	ClickAt(input);
	EXPECT_TRUE(system.keyboard);
	Key(Input::KI_END);
	context->ProcessTextInput(String(" world"));
	EXPECT_EQ(input->GetValue(), "hello world");
	EXPECT_EQ(input->GetAttribute<String>("value", ""), "hello world");
	// Caret moves: Home, two rights, then type inside the word.
	Key(Input::KI_HOME);
	Key(Input::KI_RIGHT);
	Key(Input::KI_RIGHT);
	context->ProcessTextInput('X');
	EXPECT_EQ(input->GetValue(), "heXllo world");
	EXPECT_EQ(input->GetCaretPosition(), 3);
	EXPECT_EQ(context->GetFocusElement(), input); // the arrows did not move the focus
	// Select "llo" with shift, copy it, paste at the end.
	Key(Input::KI_RIGHT, Input::KM_SHIFT);
	Key(Input::KI_RIGHT, Input::KM_SHIFT);
	Key(Input::KI_RIGHT, Input::KM_SHIFT);
	Key(Input::KI_C, Input::KM_CTRL);
	EXPECT_EQ(system.clipboard, "llo");
	Key(Input::KI_END);
	Key(Input::KI_V, Input::KM_CTRL);
	EXPECT_EQ(input->GetValue(), "heXllo worldllo");
	Key(Input::KI_BACK);
	Key(Input::KI_HOME);
	Key(Input::KI_DELETE);
	EXPECT_EQ(input->GetValue(), "eXllo worldll");
	// One change per edit, carrying the new value; caret moves and the copy sent none.
	EXPECT_EQ(log.values, (std::vector<String>{"hello world", "heXllo world", "heXllo worldllo", "heXllo worldll", "eXllo worldll"}));
	// Setting the value from code sends none either.
	input->SetValue("set");
	EXPECT_EQ(input->GetValue(), "set");
	EXPECT_EQ(log.values.size(), 5u);
	input->Blur();
	EXPECT_FALSE(system.keyboard);
	input->RemoveEventListener(EventId::Change, &log);
}

TEST_F(ControlsTest, PasswordIsMaskedAndKeptOutOfTheClipboard) {
	ElementDocument* d = Show("<input id='p' type='password' style='width: 200px; color: #ff0000'/>");
	auto* input = dynamic_cast<ElementFormControlInput*>(d->GetElementById("p"));
	ClickAt(input);
	context->ProcessTextInput(String("secret"));
	EXPECT_EQ(input->GetValue(), "secret");
	Key(Input::KI_A, Input::KM_CTRL);
	system.clipboard = "unchanged";
	Key(Input::KI_C, Input::KM_CTRL);
	EXPECT_EQ(system.clipboard, "unchanged");
	// Painted as six asterisks: no ink where an 's' would have its bowl, ink near the middle of
	// a '*' which sits high on the line.
	recorder.Clear();
	context->Update();
	ASSERT_TRUE(context->Render());
	int inked_rows_low = 0;
	const Vector2f origin = input->GetAbsoluteOffset(BoxArea::Content);
	for (int y = 12; y < 18; y++)
		for (int x = 0; x < 40; x++) // short of the caret after the sixth '*'
			inked_rows_low += recorder.Sample(origin + Vector2f(float(x) + 0.5f, float(y) + 0.5f)).alpha > 128;
	EXPECT_EQ(inked_rows_low, 0);
}

TEST_F(ControlsTest, CheckboxesToggleAndRadiosExcludeEachOther) {
	ElementDocument* d = Show("<input id='c' type='checkbox' value='yes' style='width: 10px; height: 10px'/>"
							  "<input id='r1' type='radio' name='g' value='one' checked style='width: 10px; height: 10px'/>"
							  "<input id='r2' type='radio' name='g' value='two' style='width: 10px; height: 10px'/>"
							  "<input id='r3' type='radio' name='other' value='three' checked style='width: 10px; height: 10px'/>");
	Element* c = d->GetElementById("c");
	Element *r1 = d->GetElementById("r1"), *r2 = d->GetElementById("r2"), *r3 = d->GetElementById("r3");
	ChangeLog log;
	d->AddEventListener(EventId::Change, &log);
	EXPECT_TRUE(r1->IsPseudoClassSet("checked"));
	ClickAt(c);
	EXPECT_TRUE(c->IsPseudoClassSet("checked"));
	ClickAt(c);
	EXPECT_FALSE(c->IsPseudoClassSet("checked"));
	ClickAt(r2);
	EXPECT_TRUE(r2->IsPseudoClassSet("checked"));
	EXPECT_FALSE(r1->IsPseudoClassSet("checked"));
	EXPECT_TRUE(r3->IsPseudoClassSet("checked")); // another group
	ClickAt(r2); // a checked radio stays checked and sends nothing
	EXPECT_EQ(log.values, (std::vector<String>{"yes", "", "two"}));
	d->RemoveEventListener(EventId::Change, &log);
}

TEST_F(ControlsTest, DisabledControlsIgnoreInput) {
	ElementDocument* d = Show("<input id='t' type='text' disabled value='x' style='width: 100px'/>");
	Element* t = d->GetElementById("t");
	EXPECT_TRUE(t->IsPseudoClassSet("disabled"));
	ClickAt(t);
	context->ProcessTextInput(String("y"));
	EXPECT_EQ(dynamic_cast<ElementFormControlInput*>(t)->GetValue(), "x");
}

TEST_F(ControlsTest, TextAreaKeepsLinesAndMovesBetweenThem) {
	ElementDocument* d = Show("<textarea id='a' style='width: 200px; height: 100px'></textarea>");
	auto* area = dynamic_cast<ElementFormControlTextArea*>(d->GetElementById("a"));
	ClickAt(area);
	context->ProcessTextInput(String("first"));
	Key(Input::KI_RETURN); // the line break arrives as text, as the SDL handler sends it
	context->ProcessTextInput(String("\nsecond"));
	Key(Input::KI_UP);
	context->ProcessTextInput(String("!"));
	EXPECT_EQ(area->GetValue(), "first!\nsecond");
}

// A textarea wraps its lines at its content width, after the spaces that
// follow the last word that fits, and breaks a word wider than the whole line
// between characters; End stops before the spaces a line wraps at, Down goes
// to the next line that wrapping made. wrap="nowrap" keeps one line.
TEST_F(ControlsTest, TextAreaWrapsAtItsWidth) {
	ElementDocument* d = Show("<textarea id='a' style='width: 100px; height: 200px'></textarea>"
							  "<textarea id='n' wrap='nowrap' style='width: 100px; height: 40px'></textarea>");
	auto* area = dynamic_cast<ElementFormControlTextArea*>(d->GetElementById("a"));
	auto* flat = dynamic_cast<ElementFormControlTextArea*>(d->GetElementById("n"));
	const String text = "alpha beta gamma delta epsilon";
	// Bounds of the glyph quads drawn for an element's frame.
	auto text_bounds = [&](Element* only) {
		for (Element* e : {static_cast<Element*>(area), static_cast<Element*>(flat)})
			e->SetProperty("visibility", e == only ? "visible" : "hidden");
		context->Update();
		recorder.Clear();
		EXPECT_TRUE(context->Render());
		Vector2f lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
		for (const auto& c : recorder.commands) {
			if (c.call != RecordingRenderInterface::Call::Render || !c.texture)
				continue;
			auto g = recorder.geometries.count(c.geometry) ? &recorder.geometries.at(c.geometry) : &recorder.released.at(c.geometry);
			for (const Vertex& v : g->vertices) {
				lo = Vector2f(std::min(lo.x, v.position.x + c.translation.x), std::min(lo.y, v.position.y + c.translation.y));
				hi = Vector2f(std::max(hi.x, v.position.x + c.translation.x), std::max(hi.y, v.position.y + c.translation.y));
			}
		}
		for (Element* e : {static_cast<Element*>(area), static_cast<Element*>(flat)})
			e->SetProperty("visibility", "visible");
		context->Update();
		return std::pair(lo, hi);
	};
	for (auto* e : {area, flat}) {
		ClickAt(e);
		context->ProcessTextInput(text);
		context->Update();
	}
	const float line = area->GetComputedValues().line_height().value;
	const Vector2f content = area->GetAbsoluteOffset(BoxArea::Content);
	auto [lo, hi] = text_bounds(area);
	EXPECT_LE(hi.x, content.x + 100.f + 0.5f) << "a line runs past the content box";
	EXPECT_GT(hi.y - lo.y, 2.f * line) << "three lines or more at 100 px";
	auto [flat_lo, flat_hi] = text_bounds(flat);
	EXPECT_LT(flat_hi.y - flat_lo.y, line) << "nowrap wrapped";
	EXPECT_GT(flat_hi.x - flat_lo.x, 150.f);

	ClickAt(area);
	Key(Input::KI_HOME, Input::KM_CTRL);
	Key(Input::KI_END);
	const int end = area->GetCaretPosition();
	ASSERT_GT(end, 0);
	ASSERT_LT(end, int(text.size()));
	EXPECT_EQ(text[size_t(end)], ' ') << "End stops before the space the line wraps at";
	Key(Input::KI_HOME);
	Key(Input::KI_DOWN);
	const int second = area->GetCaretPosition();
	EXPECT_EQ(second, end + 1) << "Down from the start goes to the start of the wrapped line";
	Key(Input::KI_HOME);
	EXPECT_EQ(area->GetCaretPosition(), second) << "Home on a wrapped line stays on it";
	Key(Input::KI_UP);
	EXPECT_EQ(area->GetCaretPosition(), 0);
	ClickAt(flat);
	Key(Input::KI_HOME);
	Key(Input::KI_END);
	EXPECT_EQ(flat->GetCaretPosition(), int(text.size()));

	// One word wider than the line breaks between characters and stays inside.
	area->SetValue("abcdefghijklmnopqrstuvwxyz");
	context->Update();
	auto [word_lo, word_hi] = text_bounds(area);
	EXPECT_LE(word_hi.x, content.x + 100.f + 0.5f);
	EXPECT_GT(word_hi.y - word_lo.y, line);
}

TEST_F(ControlsTest, ImagesTakeTheirTextureSizeAndImageColor) {
	recorder.AddLoadableTexture("?/icons/star", Vector2i(2, 2), std::vector<byte>(16, 255));
	ElementDocument* d = Show("<img id='i' src='?/icons/star' style='display: block; image-color: #00ff00'/>"
							  "<img id='j' src='?/icons/star' style='display: block; width: 30px'/>"
							  "<img id='k' src='?/icons/missing' style='display: block'/>");
	Element* i = d->GetElementById("i");
	EXPECT_EQ(i->GetBox().GetSize(), Vector2f(2, 2));
	EXPECT_EQ(d->GetElementById("j")->GetBox().GetSize(), Vector2f(30, 30)); // the ratio keeps it square
	EXPECT_EQ(d->GetElementById("k")->GetBox().GetSize(), Vector2f(0, 0));
	recorder.Clear();
	ASSERT_TRUE(context->Render());
	ColourbPremultiplied c = recorder.Sample(i->GetAbsoluteOffset() + Vector2f(1, 1));
	EXPECT_EQ(c, ColourbPremultiplied(0, 255, 0, 255));
	// The named texture was asked for once, however many elements and frames show it.
	size_t loads = 0;
	ASSERT_TRUE(context->Render());
	for (const auto& command : recorder.commands)
		loads += command.call == RecordingRenderInterface::Call::LoadTexture;
	EXPECT_EQ(loads, 0u);
	// Releasing the source drops the texture; the next frame loads it again.
	EXPECT_TRUE(Rml::ReleaseTexture("?/icons/star"));
	EXPECT_FALSE(Rml::ReleaseTexture("?/icons/star"));
}

// An img or svg inside a line is replaced content: it takes its room like an
// inline block of its size, with its bottom on the baseline, and the words and
// boxes after it move along. Each line is laid beside one that has an inline
// block of the same size in the image's place.
TEST_F(ControlsTest, InlineImagesAndSvgTakeRoomInTheLine) {
	recorder.AddLoadableTexture("?/icons/star", Vector2i(2, 2), std::vector<byte>(16, 255));
	const std::string svg = std::string(RML_CORPUS_DIR) + "/svg/arrow.svg";
	const char* marker = "<div id='%s' style='display: inline-block; width: 1px; height: 1px'></div>";
	auto mark = [&](const char* id) {
		char buffer[160];
		std::snprintf(buffer, sizeof(buffer), marker, id);
		return std::string(buffer);
	};
	ElementDocument* d = Show("<div id='l1' style='width: 300px'>ab <img id='img' src='?/icons/star' style='width: 24px'/> cd" +
		mark("m1") + " <svg id='svg' src='" + svg + "' style='width: 40px; height: 20px'/>ef" + mark("m2") + "</div>"
		"<div id='l2' style='width: 300px'>ab <div id='box1' style='display: inline-block; width: 24px; height: 24px'></div> cd" +
		mark("r1") + " <div id='box2' style='display: inline-block; width: 40px; height: 20px'></div>ef" + mark("r2") + "</div>"
		"<div id='l3' style='width: 60px'>abc <img id='wrapped' src='?/icons/star' style='width: 40px'/></div>");
	auto at = [&](const char* id, const char* line) {
		return d->GetElementById(id)->GetAbsoluteOffset(BoxArea::Border) - d->GetElementById(line)->GetAbsoluteOffset(BoxArea::Border);
	};
	EXPECT_EQ(d->GetElementById("img")->GetBox().GetSize(), Vector2f(24, 24));
	EXPECT_EQ(d->GetElementById("svg")->GetBox().GetSize(), Vector2f(40, 20));
	for (auto [image, line_a, box, line_b] : {std::array<const char*, 4>{"img", "l1", "box1", "l2"}, {"svg", "l1", "box2", "l2"},
			 {"m1", "l1", "r1", "l2"}, {"m2", "l1", "r2", "l2"}}) {
		EXPECT_NEAR(at(image, line_a).x, at(box, line_b).x, 0.01f) << image;
		EXPECT_NEAR(at(image, line_a).y, at(box, line_b).y, 0.01f) << image;
	}
	EXPECT_GT(at("m2", "l1").x, at("svg", "l1").x + 40.f);
	EXPECT_EQ(d->GetElementById("l1")->GetBox().GetSize().y, d->GetElementById("l2")->GetBox().GetSize().y);
	EXPECT_GE(d->GetElementById("l1")->GetBox().GetSize().y, 24.f); // the line is as tall as the image above the baseline
	// One that does not fit after the words goes to the next line.
	EXPECT_EQ(at("wrapped", "l3").x, 0.f);
	EXPECT_GT(at("wrapped", "l3").y, 0.f);
}

} // namespace
