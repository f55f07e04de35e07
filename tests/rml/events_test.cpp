// Event numbering, dispatch through the input entry points, default actions,
// focus and keyboard navigation. Elements are placed by absolute positioning,
// so hit testing and navigation read the boxes layout gives them.
#include "test_support.h"
#include <map>

using namespace Rml;
using rml_test::EngineTest;
using rml_test::RecordingListener;
using Input::KeyIdentifier;

namespace {

// Shared ground for the input tests. A test builds a document with Scene(), gives elements their
// boxes with Place(), runs context->Update() so that layout takes them in, then feeds mouse or key
// input to the context. Listeners write into log, which the test compares with the expected order.
class EventsTest : public EngineTest {
protected:
	// A shown document whose elements get the given boxes.
	ElementDocument* Scene(const std::string& rcss, const std::string& body) {
		// The fixed body id "doc" is the name under which the document itself shows up in log
		// entries such as "focus@doc".
		ElementDocument* document = Load("<rml><head><style>" + rcss + "</style></head><body id='doc'>" + body + "</body></rml>");
		// The fixed size gives the mouse an inside and an outside: the point (2000, 2000) used
		// later lies beyond 1000 by 500.
		document->SetProperty("width", "1000px");
		document->SetProperty("height", "500px");
		// Shown without taking the focus, so no focus change happens before a test asks for one.
		document->Show(ModalFlag::None, FocusFlag::None);
		return document;
	}
	// Gives an element the border box (x, y, w, h) in document space.
	void Place(Element* e, float x, float y, float w, float h) {
		// Stays (0, 0) when no ancestor was placed, in which case left and top are plain document
		// coordinates.
		Vector2f origin;
		// An absolutely positioned element is measured from its nearest positioned ancestor, so
		// that ancestor's origin is looked up here. A parent therefore has to be placed before its
		// children, or its origin is not found.
		for (Element* a = e->GetParentNode(); a && a != e->GetOwnerDocument(); a = a->GetParentNode())
			if (auto it = placed.find(a); it != placed.end()) {
				origin = it->second;
				break;
			}
		// Keeps the position in document space and not the offset, because the children placed
		// later subtract it from their own document position.
		placed[e] = Vector2f(x, y);
		// std::to_string() writes six decimals, so 50 becomes "50.000000px".
		auto px = [](float v) { return std::to_string(v) + "px"; };
		// These are style changes and nothing more. The boxes that hit testing and navigation read
		// follow at the next context->Update().
		e->SetProperty("position", "absolute");
		e->SetProperty("left", px(x - origin.x));
		e->SetProperty("top", px(y - origin.y));
		e->SetProperty("width", px(w));
		e->SetProperty("height", px(h));
	}
	// Document positions by element, filled by Place() and read again when a descendant is placed.
	std::map<Element*, Vector2f> placed;
	// Listens on every element of the document for the given events.
	void ListenAll(Element* e, std::initializer_list<const char*> types) {
		// Text nodes are left out, so the log holds element entries alone.
		if (e->GetTagName() == "#text")
			return;
		for (const char* type : types) {
			// Each element and type gets a listener of its own, labelled with the event name, so
			// an entry reads like "focus@s1/target". The listeners vector owns it; the element is
			// given a raw pointer.
			listeners.push_back(std::make_unique<RecordingListener>(&log, type));
			e->AddEventListener(type, listeners.back().get());
		}
		for (int i = 0; i < e->GetNumChildren(); i++)
			ListenAll(e->GetChild(i), types);
	}
	// Only the target-phase entries.
	std::vector<std::string> TargetLog() const {
		// Keeps entries that end in "/target" and cuts off those seven characters:
		// "blur@s1/target" becomes "blur@s1". An event that bubbles through three elements
		// therefore shows up once.
		std::vector<std::string> out;
		for (const auto& entry : log)
			if (entry.find("/target") != std::string::npos)
				out.push_back(entry.substr(0, entry.size() - 7));
		return out;
	}

	std::vector<std::string> log;
	// Held by unique_ptr so that the addresses given to the elements stay valid while the vector
	// grows. Declared after log, so the listeners are destroyed before the list they write to.
	std::vector<std::unique_ptr<RecordingListener>> listeners;
};

} // namespace

TEST_F(EventsTest, IdsNamesAndFlags) {
	const char* types[] = {"mousedown", "mousescroll", "mouseover", "mouseout", "focus", "blur", "keydown", "keyup", "textinput",
		"mouseup", "click", "dblclick", "load", "unload", "show", "hide", "mousemove", "dragmove", "drag", "dragstart", "dragover",
		"dragdrop", "dragout", "dragend", "handledrag", "resize", "scroll", "animationend", "transitionend", "change", "submit",
		"tabchange"};
	// Ids start at 1, so types[0] belongs to EventId(1) and the 32 names fill 1 to 32. The check
	// runs both ways, from id to name and from name to id, so the order of the list above matters.
	for (int i = 0; i < 32; i++) {
		const EventSpecification& spec = EventSpecificationInterface::Get(EventId(i + 1));
		EXPECT_EQ(spec.type, types[i]);
		EXPECT_EQ(EventSpecificationInterface::GetIdOrInsert(types[i]), EventId(i + 1));
	}
	struct Flags {
		EventId id;
		bool interruptible, bubbles;
		DefaultActionPhase phase;
	} flags[] = {{EventId::Mousedown, true, true, DefaultActionPhase::TargetAndBubble},
		{EventId::Mouseover, true, true, DefaultActionPhase::Target}, {EventId::Mousescroll, true, true, DefaultActionPhase::None},
		{EventId::Drag, false, true, DefaultActionPhase::Target}, {EventId::Change, false, true, DefaultActionPhase::None},
		{EventId::Focus, false, false, DefaultActionPhase::Target}, {EventId::Blur, false, false, DefaultActionPhase::Target},
		{EventId::Show, false, false, DefaultActionPhase::None}, {EventId::Submit, true, true, DefaultActionPhase::None},
		{EventId::Dblclick, true, true, DefaultActionPhase::TargetAndBubble}};
	for (const Flags& f : flags) {
		const EventSpecification& spec = EventSpecificationInterface::Get(f.id);
		EXPECT_EQ(spec.interruptible, f.interruptible) << spec.type;
		EXPECT_EQ(spec.bubbles, f.bubbles) << spec.type;
		EXPECT_EQ(spec.default_action_phase, f.phase) << spec.type;
	}
	// The first unknown name gets the number after the built-in ones, 33, and the next gets 34.
	// Asking for the first one again returns 33 and uses up no number.
	EXPECT_EQ(EventSpecificationInterface::GetIdOrInsert("first-custom"), EventId(33));
	EXPECT_EQ(EventSpecificationInterface::GetIdOrInsert("second-custom"), EventId(34));
	EXPECT_EQ(EventSpecificationInterface::GetIdOrInsert("first-custom"), EventId(33));
	// Registering a name that was already inserted keeps its id and replaces its flags, which is
	// why type 34 no longer bubbles.
	EXPECT_EQ(RegisterEventType("second-custom", false, false, DefaultActionPhase::Target), EventId(34));
	EXPECT_FALSE(EventSpecificationInterface::Get(EventId(34)).bubbles);
	// A built-in type cannot be redefined this way: the call returns the existing id, and click
	// goes on bubbling.
	EXPECT_EQ(RegisterEventType("click", false, false), EventId::Click);
	EXPECT_TRUE(EventSpecificationInterface::Get(EventId::Click).bubbles);
	// The numbers are checked as well as the names because phases combine as bits: the bubble
	// value 4 and 2 for the target make 6.
	EXPECT_EQ(int(EventPhase::Bubble), 4);
	EXPECT_EQ(int(DefaultActionPhase::TargetAndBubble), 6);
}

TEST_F(EventsTest, KeyIdentifiersAndModifiers) {
	// Pins the numeric values, so that inserting an enumerator in the middle is noticed. Samples
	// far apart cover the ranges between them: F is 17 and Z is 37, twenty apart as in the
	// alphabet, and F1 at 107 leads to F24 at 130.
	EXPECT_EQ(Input::KI_SPACE, 1);
	EXPECT_EQ(Input::KI_9, 11);
	EXPECT_EQ(Input::KI_F, 17);
	EXPECT_EQ(Input::KI_Z, 37);
	EXPECT_EQ(Input::KI_NUMPADENTER, 61);
	EXPECT_EQ(Input::KI_TAB, 70);
	EXPECT_EQ(Input::KI_RETURN, 72);
	EXPECT_EQ(Input::KI_ESCAPE, 81);
	EXPECT_EQ(Input::KI_LEFT, 90);
	EXPECT_EQ(Input::KI_UP, 91);
	EXPECT_EQ(Input::KI_RIGHT, 92);
	EXPECT_EQ(Input::KI_DOWN, 93);
	EXPECT_EQ(Input::KI_F1, 107);
	EXPECT_EQ(Input::KI_F8, 114);
	EXPECT_EQ(Input::KI_F15, 121);
	EXPECT_EQ(Input::KI_F24, 130);
	EXPECT_EQ(Input::KI_LSHIFT, 138);
	EXPECT_EQ(Input::KI_OEM_CLEAR, 174);
	EXPECT_EQ(Input::KI_RMETA, 176);
	EXPECT_EQ(Input::KI_LAST_CUSTOM_KEY, 250);
	// The four modifiers are separate bits: together they give 15, so a caller can combine them
	// freely in one int.
	EXPECT_EQ(Input::KM_CTRL | Input::KM_SHIFT | Input::KM_ALT | Input::KM_META, 15);
	EXPECT_EQ(Input::KM_SCROLLLOCK, 64);
}

TEST_F(EventsTest, KeysAndTextGoToTheFocusedElement) {
	ElementDocument* document = Scene("", "<div id='a'></div>");
	Element* a = document->GetElementById("a");
	// Key and text input is sent to the focused element, so a has to hold the focus first.
	ASSERT_TRUE(a->Focus());
	std::vector<Dictionary> seen;
	RecordingListener keys(&log, "key");
	// Copies the parameters out, because the event object is gone by the time the checks run.
	keys.on_event = [&](Event& e) { seen.push_back(e.GetParameters()); };
	// The listeners sit on the document and not on the target, so they hear the events by
	// bubbling. That is why the first log entry reads "key@doc/bubble".
	document->AddEventListener("keydown", &keys);
	document->AddEventListener("keyup", &keys);
	document->AddEventListener("textinput", &keys);
	// True means that no handler stopped the event, so the application may still use the key.
	EXPECT_TRUE(context->ProcessKeyDown(Input::KI_F, Input::KM_CTRL | Input::KM_CAPSLOCK));
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_EQ(Get(seen[0], "key_identifier", 0), 17);
	EXPECT_EQ(Get(seen[0], "ctrl_key", 0), 1);
	// The fallback differs from the expected value, here 1 against 0, so a missing parameter fails
	// the check and does not pass by accident.
	EXPECT_EQ(Get(seen[0], "shift_key", 1), 0);
	EXPECT_EQ(Get(seen[0], "caps_lock_key", 0), 1);
	EXPECT_TRUE(context->ProcessKeyUp(Input::KI_F, 0));
	EXPECT_TRUE(context->ProcessTextInput(String("é")));
	EXPECT_EQ(Get(seen.back(), "text", String()), "é");
	// The overload for a single character encodes it as UTF-8: U+263A becomes the three bytes E2
	// 98 BA.
	EXPECT_TRUE(context->ProcessTextInput(Character(0x263A)));
	EXPECT_EQ(Get(seen.back(), "text", String()), "\xE2\x98\xBA");
	EXPECT_EQ(log.front(), "key@doc/bubble");
	// A handler that stops the event consumes it.
	keys.on_event = [](Event& e) { e.StopPropagation(); };
	EXPECT_FALSE(context->ProcessKeyDown(Input::KI_A, 0));
}

TEST_F(EventsTest, FocusChangesSendBlurThenFocusAlongTheChains) {
	ElementDocument* document = Scene("", "<p id='p1'><span id='s1'></span></p><p id='p2'><span id='s2'></span></p><div id='no' style='focus: none'></div>");
	ListenAll(document, {"focus", "blur"});
	std::vector<bool> visible_flags;
	RecordingListener flags(&log, "flag");
	flags.on_event = [&](Event& e) { visible_flags.push_back(e.GetParameter("focus_visible", false)); };
	// Added after ListenAll(), so on each element the "flag" entry follows the "focus" entry in
	// the log.
	document->GetElementById("p2")->AddEventListener("focus", &flags);
	document->GetElementById("s2")->AddEventListener("focus", &flags);
	Element* s1 = document->GetElementById("s1");
	Element* s2 = document->GetElementById("s2");
	ASSERT_TRUE(s1->Focus());
	// Nothing in the document had the focus, so each element on the path gets its own focus event,
	// from the outside in.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"focus@doc", "focus@p1", "focus@s1"}));
	EXPECT_TRUE(s1->IsPseudoClassSet("focus"));
	EXPECT_TRUE(document->IsPseudoClassSet("focus"));
	EXPECT_FALSE(s1->IsPseudoClassSet("focus-visible"));
	log.clear();
	ASSERT_TRUE(s2->Focus(true));
	// The document is on both the old and the new path and hears nothing. The old path is left
	// from the inside out, then the new one is entered from the outside in.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"blur@s1", "blur@p1", "focus@p2", "flag@p2", "focus@s2", "flag@s2"}));
	// Both events on the new path carry focus_visible, but the pseudo-class is set on the focused
	// element s2 alone, as the checks below show for p2.
	EXPECT_EQ(visible_flags, (std::vector<bool>{true, true}));
	EXPECT_FALSE(s1->IsPseudoClassSet("focus"));
	EXPECT_TRUE(s2->IsPseudoClassSet("focus-visible"));
	EXPECT_FALSE(document->GetElementById("p2")->IsPseudoClassSet("focus-visible"));
	EXPECT_EQ(context->GetFocusElement(), s2);
	// Focus events do not bubble.
	for (const auto& entry : log)
		EXPECT_EQ(entry.find("/bubble"), std::string::npos) << entry;
	// An element with focus: none refuses.
	EXPECT_FALSE(document->GetElementById("no")->Focus());
	EXPECT_EQ(context->GetFocusElement(), s2);
	// Blur hands the focus to the nearest ancestor that takes it.
	log.clear();
	s2->Blur();
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("p2"));
	// The paragraph p2 was already on the focus path, so losing s2 sends a single blur and no new
	// focus event.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"blur@s2"}));
	EXPECT_FALSE(s2->IsPseudoClassSet("focus-visible"));
	// Removing the focused element moves the focus to its parent without events.
	log.clear();
	Element* p2 = document->GetElementById("p2");
	// Keeping the returned pointer keeps p2 alive, so its pseudo-class can still be read after the
	// removal.
	ElementPtr gone = document->RemoveChild(p2);
	EXPECT_EQ(context->GetFocusElement(), document);
	EXPECT_TRUE(log.empty());
	EXPECT_FALSE(p2->IsPseudoClassSet("focus"));
}

TEST_F(EventsTest, MouseMovesBuildTheHoverChain) {
	ElementDocument* document = Scene("", "<div id='outer'><div id='inner'></div></div><div id='side'></div><div id='ghost' style='pointer-events: none'></div>");
	Place(document->GetElementById("outer"), 0, 0, 200, 200);
	Place(document->GetElementById("inner"), 50, 50, 50, 50);
	Place(document->GetElementById("side"), 300, 0, 100, 100);
	Place(document->GetElementById("ghost"), 300, 0, 100, 100);
	// Layout has to run before the first mouse move, or the boxes set by Place() are not there to
	// be hit.
	context->Update();
	ListenAll(document, {"mouseover", "mouseout", "mousemove"});
	// The result is false while the mouse is over an element and true when it is over none, which
	// tells the application whether the interface wants the mouse.
	EXPECT_FALSE(context->ProcessMouseMove(60, 60, 0));
	// The point lies in the document, outer and inner. Each of them is entered in turn from the
	// outside in, while the move itself goes to the innermost one.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"mouseover@doc", "mouseover@outer", "mouseover@inner", "mousemove@inner"}));
	EXPECT_TRUE(document->GetElementById("inner")->IsPseudoClassSet("hover"));
	EXPECT_TRUE(document->GetElementById("outer")->IsPseudoClassSet("hover"));
	EXPECT_EQ(context->GetHoverElement(), document->GetElementById("inner"));
	log.clear();
	context->ProcessMouseMove(10, 10, 0);
	// Inner alone is left. Outer was already hovered, so it gets the move but no second mouseover.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"mouseout@inner", "mousemove@outer"}));
	EXPECT_FALSE(document->GetElementById("inner")->IsPseudoClassSet("hover"));
	// The mouseout of inner bubbles to outer, but outer stays hovered.
	EXPECT_TRUE(document->GetElementById("outer")->IsPseudoClassSet("hover"));
	log.clear();
	context->ProcessMouseMove(10, 10, 0);
	// The same position again is not a movement and sends nothing.
	EXPECT_TRUE(log.empty());
	// pointer-events: none lets the mouse through to what lies below.
	context->ProcessMouseMove(350, 50, 0);
	// The ghost has the same box as side and comes later in the document, so it would be hit first
	// if it accepted the pointer.
	EXPECT_EQ(context->GetHoverElement(), document->GetElementById("side"));
	log.clear();
	EXPECT_TRUE(context->ProcessMouseLeave());
	// Leaving the window empties the whole hover path from the inside out: first side, then the
	// document.
	EXPECT_EQ(TargetLog(), (std::vector<std::string>{"mouseout@side", "mouseout@doc"}));
	EXPECT_EQ(context->GetHoverElement(), nullptr);
	EXPECT_TRUE(context->ProcessMouseMove(2000, 2000, 0)); // over no element
}

TEST_F(EventsTest, ButtonsFocusClickAndDoubleClick) {
	ElementDocument* document = Scene("", "<div id='a'><span id='label' style='focus: none'></span></div><div id='b'></div>");
	Place(document->GetElementById("a"), 0, 0, 100, 100);
	Place(document->GetElementById("label"), 10, 10, 20, 20);
	Place(document->GetElementById("b"), 200, 0, 100, 100);
	context->Update();
	// Keeps the parameters of each click, so its size also serves as the number of clicks.
	std::vector<Dictionary> clicks;
	RecordingListener click(&log, "click");
	click.on_event = [&](Event& e) { clicks.push_back(e.GetParameters()); };
	document->AddEventListener("click", &click);
	RecordingListener dbl(&log, "dblclick");
	document->AddEventListener("dblclick", &dbl);

	// The point (15, 15) lies in the label, which covers 10 to 30 on both axes, and also in its
	// parent a.
	context->ProcessMouseMove(15, 15, 0);
	EXPECT_FALSE(context->ProcessMouseButtonDown(0, Input::KM_SHIFT));
	// The label takes no focus; its parent does.
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("a"));
	// The active state covers the pressed element and its ancestors, and the release clears it
	// from the chain.
	EXPECT_TRUE(document->GetElementById("label")->IsPseudoClassSet("active"));
	EXPECT_TRUE(document->GetElementById("a")->IsPseudoClassSet("active"));
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_FALSE(document->GetElementById("a")->IsPseudoClassSet("active"));
	ASSERT_EQ(clicks.size(), 1u);
	// Button events take their position from the last mouse move, since the button calls pass no
	// coordinates.
	EXPECT_EQ(Get(clicks[0], "mouse_x", 0), 15);
	EXPECT_EQ(Get(clicks[0], "mouse_y", 0), 15);
	EXPECT_EQ(Get(clicks[0], "button", -1), 0);
	// A second click soon after is a double click; a third after a pause is not.
	system.time = 0.2;
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(std::count(log.begin(), log.end(), "dblclick@doc/bubble"), 1);
	system.time = 2.0;
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(std::count(log.begin(), log.end(), "dblclick@doc/bubble"), 1);
	// Three presses and releases gave three clicks, so the pair that made a double click still
	// sent its ordinary click.
	EXPECT_EQ(clicks.size(), 3u);
	// Pressed over one element and released over another: no click.
	context->ProcessMouseButtonDown(0, 0);
	// Moves from the label to b while the button is down, so the press and the release hit
	// different elements.
	context->ProcessMouseMove(250, 50, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(clicks.size(), 3u);
	// Other buttons send their number and no click.
	std::vector<int> buttons;
	RecordingListener down(&log, "down");
	down.on_event = [&](Event& e) { buttons.push_back(e.GetParameter("button", -1)); };
	document->AddEventListener("mousedown", &down);
	context->ProcessMouseButtonDown(2, 0);
	context->ProcessMouseButtonUp(2, 0);
	EXPECT_EQ(buttons, std::vector<int>{2});
	EXPECT_EQ(clicks.size(), 3u);
	// The mouse is over b by now, yet button 2 left the focus on a: it does not move the focus as
	// button 0 does.
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("a"));
	// A mousedown that is stopped does not move the focus.
	down.on_event = [](Event& e) { e.StopPropagation(); };
	// The mouse is still over b, which would have taken the focus. The stopped event skips the
	// default action that moves it.
	context->ProcessMouseButtonDown(0, 0);
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("a"));
	context->ProcessMouseButtonUp(0, 0);
	// Wheel.
	Dictionary wheel;
	RecordingListener scroll(&log, "scroll");
	scroll.on_event = [&](Event& e) { wheel = e.GetParameters(); };
	document->AddEventListener("mousescroll", &scroll);
	// Both wheel deltas reach the event unchanged and with their signs. As with keys, true means
	// that nobody stopped it.
	EXPECT_TRUE(context->ProcessMouseWheel(Vector2f(1.5f, -2.f), 0));
	EXPECT_EQ(Get(wheel, "wheel_delta_x", 0.f), 1.5f);
	EXPECT_EQ(Get(wheel, "wheel_delta_y", 0.f), -2.f);
	scroll.on_event = [](Event& e) { e.StopPropagation(); };
	EXPECT_FALSE(context->ProcessMouseWheel(3.f, 0));
}

TEST_F(EventsTest, ReturnSpaceAndKeypadEnterClickTabbableElements) {
	ElementDocument* document = Scene("button { tab-index: auto; }", "<button id='b'></button><div id='plain'></div>");
	context->Update();
	int clicks = 0;
	RecordingListener click(&log, "click");
	click.on_event = [&](Event&) { clicks++; };
	// Listening on the document catches the clicks of either element by bubbling, so one counter
	// is enough.
	document->AddEventListener("click", &click);
	ASSERT_TRUE(document->GetElementById("b")->Focus());
	for (KeyIdentifier key : {Input::KI_RETURN, Input::KI_SPACE, Input::KI_NUMPADENTER})
		context->ProcessKeyDown(key, 0);
	EXPECT_EQ(clicks, 3);
	context->ProcessKeyDown(Input::KI_A, 0);
	EXPECT_EQ(clicks, 3);
	// Stopping the key event skips the default action.
	RecordingListener stopper(&log, "stop");
	// The handler sits on the target itself. The key event gets there, but the click that would
	// follow as its default action is not sent.
	stopper.on_event = [](Event& e) { e.StopPropagation(); };
	document->GetElementById("b")->AddEventListener("keydown", &stopper);
	context->ProcessKeyDown(Input::KI_RETURN, 0);
	EXPECT_EQ(clicks, 3);
	// Without tab-index: auto nothing is clicked.
	ASSERT_TRUE(document->GetElementById("plain")->Focus());
	context->ProcessKeyDown(Input::KI_RETURN, 0);
	EXPECT_EQ(clicks, 3);
}

TEST_F(EventsTest, TabMovesThroughTabbableElementsAndWraps) {
	ElementDocument* document = Scene("t { tab-index: auto; } .skip { focus: none; } .gone { display: none; }",
		"<t id='one'></t><div><t id='two'></t><div class='skip'><t id='hidden-by-focus'></t></div></div>"
		"<t id='gone' class='gone'></t><t id='three'><t id='inside'></t></t>");
	context->Update();
	// Starts from the document itself, so the first Tab finds the first tabbable element.
	ASSERT_TRUE(document->Focus());
	std::vector<String> order;
	// Five presses for four reachable elements, so the last one shows the wrap back to "one". The
	// element under focus: none and the one with display: none are passed over.
	for (int i = 0; i < 5; i++) {
		context->ProcessKeyDown(Input::KI_TAB, 0);
		order.push_back(context->GetFocusElement()->GetId());
	}
	EXPECT_EQ(order, (std::vector<String>{"one", "two", "three", "inside", "one"}));
	EXPECT_TRUE(context->GetFocusElement()->IsPseudoClassSet("focus-visible"));
	order.clear();
	// Starts at "one", so the first step backwards wraps round to the end. It lands on "three" and
	// not on "inside", its child.
	for (int i = 0; i < 3; i++) {
		context->ProcessKeyDown(Input::KI_TAB, Input::KM_SHIFT);
		order.push_back(context->GetFocusElement()->GetId());
	}
	// Backwards, a target is taken without looking inside it.
	EXPECT_EQ(order, (std::vector<String>{"three", "two", "one"}));
	// Asks for the next element directly: "inside" is the last one going forward, so the search
	// wraps to "one".
	EXPECT_EQ(document->FindNextTabElement(document->GetElementById("inside"), true)->GetId(), "one");
}

TEST_F(EventsTest, AutofocusAndShowFlags) {
	ElementDocument* document = Load("<rml><body><div id='a'></div><div id='b' autofocus></div></body></rml>");
	// The default flags give the focus to the element marked autofocus and not to the document.
	document->Show();
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("b"));
	ElementDocument* other = Load("<rml><body id='other'><div></div></body></rml>");
	other->Show(ModalFlag::None, FocusFlag::None);
	EXPECT_EQ(context->GetFocusElement(), document->GetElementById("b"));
	// Showing a document that is already visible again is allowed, and this time it becomes modal
	// and takes the focus.
	other->Show(ModalFlag::Modal, FocusFlag::Document);
	EXPECT_EQ(context->GetFocusElement(), other);
	EXPECT_TRUE(other->IsModal());
	// A shown modal document keeps the focus.
	EXPECT_FALSE(document->GetElementById("a")->Focus());
	EXPECT_EQ(context->GetFocusElement(), other);
	other->Hide();
	// Hiding also ends the modal state, so the document below accepts the focus again.
	EXPECT_FALSE(other->IsModal());
	EXPECT_TRUE(document->GetElementById("a")->Focus());
	// Closing a shown modal document hands the focus to the one below.
	other->Show(ModalFlag::Modal, FocusFlag::Document);
	other->Close();
	// The focus goes to the document itself and not back to a, which held it before the modal one
	// was shown.
	EXPECT_EQ(context->GetFocusElement(), document);
	EXPECT_TRUE(document->GetElementById("a")->Focus());
}

TEST_F(EventsTest, ArrowKeysFollowTheNavProperties) {
	ElementDocument* document = Scene(R"(
		cell { tab-index: auto; nav-up: auto; nav-down: auto; nav-left: auto; nav-right: auto; }
		#jump { nav-right: #far; nav-down: none; }
		#row { nav-up: none; nav-left: horizontal; nav-right: horizontal; })",
		"<cell id='tl'></cell><cell id='tr'></cell><cell id='bl'></cell><cell id='br'></cell>"
		"<cell id='jump'></cell><cell id='far'></cell><cell id='row'></cell>");
	// A grid of two by two cells with gaps of 50. The last cell sits 10 lower than its neighbour,
	// so the moves between the two are not perfectly aligned.
	Place(document->GetElementById("tl"), 0, 0, 50, 50);
	Place(document->GetElementById("tr"), 100, 0, 50, 50);
	Place(document->GetElementById("bl"), 0, 100, 50, 50);
	Place(document->GetElementById("br"), 100, 110, 50, 50);
	Place(document->GetElementById("jump"), 500, 0, 10, 10);
	Place(document->GetElementById("far"), 0, 400, 10, 10);
	Place(document->GetElementById("row"), 500, 400, 10, 10);
	context->Update();
	ASSERT_TRUE(document->GetElementById("tl")->Focus());
	// Returns the id of the focused element after the key, so a key that finds no target gives
	// back the same id as before.
	auto press = [&](KeyIdentifier key) {
		context->ProcessKeyDown(key, 0);
		return context->GetFocusElement()->GetId();
	};
	EXPECT_EQ(press(Input::KI_RIGHT), "tr");
	EXPECT_EQ(press(Input::KI_DOWN), "br");
	EXPECT_EQ(press(Input::KI_LEFT), "bl");
	EXPECT_EQ(press(Input::KI_UP), "tl");
	EXPECT_EQ(press(Input::KI_UP), "tl"); // nothing above
	EXPECT_TRUE(context->GetFocusElement()->IsPseudoClassSet("focus-visible"));
	ASSERT_TRUE(document->GetElementById("jump")->Focus());
	EXPECT_EQ(press(Input::KI_DOWN), "jump");
	// A target named by id is taken whatever its position: far lies below and to the left of jump,
	// yet the right arrow reaches it.
	EXPECT_EQ(press(Input::KI_RIGHT), "far");
	// "horizontal" searches left and right only; nothing lies to the right of row, where a move in
	// tab order would have wrapped round to the first cell.
	ASSERT_TRUE(document->GetElementById("row")->Focus());
	EXPECT_EQ(press(Input::KI_UP), "row");
	EXPECT_EQ(press(Input::KI_RIGHT), "row");
	// Both sit at height 400, with far 500 to the left, so a search to the left finds it exactly
	// in line.
	EXPECT_EQ(press(Input::KI_LEFT), "far");
}

// RmlUi's score: the gap across the move weighs 10,000 times the distance
// along it, so a far target in line beats a near one slightly to the side; a
// hidden subtree and a scroll container that takes no focus are passed over;
// from the document itself an arrow moves in tab order.
TEST_F(EventsTest, SpatialNavigationFollowsRmlUiScore) {
	ElementDocument* document = Scene(R"(
		cell { tab-index: auto; nav-up: auto; nav-down: auto; nav-left: auto; nav-right: auto; }
		body { nav-down: auto; })",
		"<cell id='from'></cell><cell id='side'></cell><cell id='line'></cell>"
		"<div id='scroller' style='overflow: hidden'><cell id='inside'></cell></div>"
		"<div id='hidden' style='visibility: hidden'><cell id='ghost'></cell></div>");
	Place(document->GetElementById("from"), 0, 0, 50, 50);
	Place(document->GetElementById("side"), 52, 60, 50, 50);   // 10 down, 2 across
	Place(document->GetElementById("line"), 0, 400, 50, 50);   // 350 down, in line
	Place(document->GetElementById("scroller"), 0, 51, 50, 20);
	Place(document->GetElementById("inside"), 0, 0, 50, 5);    // 1 down, in line, in the scroller
	Place(document->GetElementById("hidden"), 0, 52, 50, 20);
	Place(document->GetElementById("ghost"), 0, 0, 50, 5);
	context->Update();
	ASSERT_TRUE(document->GetElementById("from")->Focus());
	context->ProcessKeyDown(Input::KI_DOWN, 0);
	// Seen from "from", side scores 10 + 2 * 10,000 = 20,010 and line scores 350 + 0 = 350. The
	// lower score wins, although line is much farther away.
	EXPECT_EQ(context->GetFocusElement()->GetId(), "line");
	ASSERT_TRUE(document->Focus());
	context->ProcessKeyDown(Input::KI_DOWN, 0);
	// The cell "from" is the first tabbable element in the document.
	EXPECT_EQ(context->GetFocusElement()->GetId(), "from");
}

namespace {
	// Counts attach and detach calls beside the events, so a test can check that the two stay in
	// balance.
	class CountingListener : public EventListener {
	public:
		void ProcessEvent(Event&) override { events++; }
		void OnAttach(Element*) override { attached++; }
		void OnDetach(Element*) override { detached++; }
		int events = 0, attached = 0, detached = 0;
	};
	// Builds a listener for each event attribute found in markup. It keeps ownership and hands out
	// raw pointers, so it has to outlive the elements that use them. Entry i of values is the
	// attribute text that belongs to entry i of listeners.
	class AttributeListenerInstancer : public EventListenerInstancer {
	public:
		EventListener* InstanceEventListener(const String& value, Element*) override {
			values.push_back(value);
			listeners.push_back(std::make_unique<CountingListener>());
			return listeners.back().get();
		}
		std::vector<String> values;
		std::vector<std::unique_ptr<CountingListener>> listeners;
	};
} // namespace

TEST_F(EventsTest, ListenersAttachDetachAndMayDieFirst) {
	ElementDocument* document = Scene("", "<div id='a'></div>");
	Element* a = document->GetElementById("a");
	CountingListener kept;
	a->AddEventListener(EventId::Click, &kept);
	a->AddEventListener(EventId::Click, &kept); // once per element, type and phase
	EXPECT_EQ(kept.attached, 1);
	{
		CountingListener short_lived;
		// Destroyed at the end of this block while still registered. The click that follows must
		// skip it and still reach kept, so a dying listener has to take itself off the element.
		a->AddEventListener("click", &short_lived, true);
	}
	a->Click();
	EXPECT_EQ(kept.events, 1);
	a->RemoveEventListener(EventId::Click, &kept);
	EXPECT_EQ(kept.detached, 1);
	a->Click();
	EXPECT_EQ(kept.events, 1);
	a->AddEventListener(EventId::Click, &kept);
	// The returned pointer is dropped, which destroys the element and detaches its listeners. The
	// pointer a must not be used after this line.
	document->RemoveChild(a);
	context->Update();
	EXPECT_EQ(kept.detached, 2);

	static AttributeListenerInstancer instancer; // instancers outlive the engine
	// Clears what an earlier run in the same process left behind, since the checks below count on
	// values and listeners starting empty.
	instancer = AttributeListenerInstancer();
	Factory::RegisterEventListenerInstancer(&instancer);
	// An attribute that starts with "on" names the event by the rest of its name: onclick listens
	// for click, and onfancy for the custom type fancy.
	ElementDocument* with_attributes = Load("<rml><body><div id='d' onclick='do_it()' onfancy='x'></div></body></rml>");
	ASSERT_EQ(instancer.values, (std::vector<String>{"do_it()", "x"}));
	with_attributes->GetElementById("d")->Click();
	with_attributes->GetElementById("d")->DispatchEvent("fancy", Dictionary());
	EXPECT_EQ(instancer.listeners[0]->events, 1);
	EXPECT_EQ(instancer.listeners[1]->events, 1);
	// The document is closed and the context updated before the instancer is taken away, so no
	// element still relies on it.
	with_attributes->Close();
	context->Update();
	Factory::RegisterEventListenerInstancer(nullptr);
}

TEST_F(EventsTest, ContextListenersSitOnTheRoot) {
	ElementDocument* document = Scene("", "<div id='a'></div>");
	RecordingListener root(&log, "root");
	// Registered for the capture phase on the context's root element, so it hears a click on its
	// way down to a.
	context->AddEventListener("click", &root, true);
	document->GetElementById("a")->Click();
	// The root element has no id, which leaves nothing between "@" and "/" in the entry.
	EXPECT_EQ(log, (std::vector<std::string>{"root@/capture"}));
	// The capture flag has to be repeated, since it is part of what identifies the registration.
	context->RemoveEventListener("click", &root, true);
	document->GetElementById("a")->Click();
	EXPECT_EQ(log.size(), 1u);
}

namespace {
// Gives the test a suite name of its own while reusing Scene() and log from EventsTest.
class TargetOrderTest : public EventsTest {};
} // namespace

// RmlUi runs the target's listeners in the order they were added, whatever
// their phase flag (a browser runs the capture ones first).
TEST_F(TargetOrderTest, TargetListenersRunInTheOrderAdded) {
	ElementDocument* document = Scene("", "<div id='a'><div id='b'></div></div>");
	Element* b = document->GetElementById("b");
	RecordingListener bubble1(&log, "bubble1"), capture(&log, "capture"), bubble2(&log, "bubble2"), parent_capture(&log, "pc");
	b->AddEventListener("click", &bubble1);
	b->AddEventListener("click", &capture, true);
	b->AddEventListener("click", &bubble2);
	document->GetElementById("a")->AddEventListener("click", &parent_capture, true);
	b->Click();
	// The capture listener on a was added last but runs first, because the event passes the parent
	// before it reaches b. Within b the order of adding decides, so the capture listener stays
	// between the two bubble ones.
	EXPECT_EQ(log, (std::vector<std::string>{"pc@a/capture", "bubble1@b/target", "capture@b/target", "bubble2@b/target"}));
}
