// The debugger's interface and its inspector, and element drag with its
// threshold and events.
#include "RecordingRenderInterface.h"
#include "test_support.h"
#include <RmlUi/Debugger.h>

using namespace Rml;
using rml_test::EngineTest;
using rml_test::RecordingListener;

namespace {

// Fixture for both halves of this file, the inspector tests and the drag tests. Each test loads
// absolutely positioned boxes through Show, then feeds the context mouse moves and button events
// at coordinates picked from those boxes, and checks the panel text or the recorded events.
class DebuggerTest : public EngineTest {
protected:
	// Updates once before returning, so the boxes are laid out by the time a test aims the mouse
	// at them.
	ElementDocument* Show(const std::string& body) {
		// RmlUi has no built-in style sheet, so without the div rule the divs would be inline and
		// ignore their width and height.
		ElementDocument* d = Load("<rml><head><style>div { display: block; }</style></head><body style='width: 400px; height: 300px'>" + body +
			"</body></rml>");
		d->Show();
		context->Update();
		return d;
	}
};

TEST_F(DebuggerTest, InspectorShowsTheHoveredElement) {
	ElementDocument* d = Show("<div id='target' class='a b' style='position: absolute; left: 10px; top: 20px; width: 30px; height: 40px'></div>");
	EXPECT_FALSE(Debugger::IsVisible());
	ASSERT_TRUE(Debugger::Initialise(context));
	EXPECT_FALSE(Debugger::Initialise(context)); // once
	// Counted after Initialise, so the inspector's own document is included; that is why the count
	// after Shutdown is expected to be one less.
	const int documents = context->GetNumDocuments();
	EXPECT_FALSE(Debugger::IsVisible());
	Debugger::SetVisible(true);
	EXPECT_TRUE(Debugger::IsVisible());
	context->Update();
	// The point (20, 30) lies inside the target, which covers x 10 to 40 and y 20 to 60. No Update
	// follows before the text is read, so the panel has to refresh during the move itself.
	context->ProcessMouseMove(20, 30, 0);
	ElementDocument* panel = context->GetDocument("rmlui-debug-inspector");
	ASSERT_NE(panel, nullptr);
	// Reads the panel afresh on each call. An element that is empty or whose first child is not
	// text gives "(none)", but the id must exist in the panel.
	auto text = [&](const char* id) {
		auto* t = dynamic_cast<ElementText*>(panel->GetElementById(id)->GetFirstChild());
		return t ? t->GetText() : String("(none)");
	};
	EXPECT_EQ(text("element"), "body > div#target.a.b");
	EXPECT_EQ(text("box"), "30 x 40 at (10, 20)");
	EXPECT_EQ(text("pseudo"), ":hover");
	// The panel's own elements are not inspected.
	const Vector2f on_panel = panel->GetAbsoluteOffset(BoxArea::Border) + Vector2f(2, 2);
	context->ProcessMouseMove(int(on_panel.x), int(on_panel.y), 0);
	EXPECT_EQ(text("element"), "body > div#target.a.b");
	Debugger::SetVisible(false);
	EXPECT_FALSE(Debugger::IsVisible());
	Debugger::Shutdown();
	context->Update();
	EXPECT_EQ(context->GetNumDocuments(), documents - 1);
	(void)d;
	// Initialised again after a shutdown of the engine too.
	ASSERT_TRUE(Debugger::Initialise(context));
}

TEST_F(DebuggerTest, DragStartsPastTheThresholdAndEndsAtTheRelease) {
	ElementDocument* d = Show("<div id='handle' style='position: absolute; left: 0; top: 0; width: 50px; height: 50px; drag: drag'>"
							  "<div id='inner' style='width: 10px; height: 10px'></div></div>"
							  "<div id='blocked' style='position: absolute; left: 100px; top: 0; width: 50px; height: 50px; drag: drag'>"
							  "<div id='wall' style='width: 20px; height: 20px; drag: block'></div></div>");
	std::vector<std::string> log;
	RecordingListener listener(&log, "l");
	Element* handle = d->GetElementById("handle");
	for (const char* type : {"dragstart", "drag", "dragend"})
		handle->AddEventListener(type, &listener);
	Element* dragged_seen = nullptr;
	// Overwritten by every event, so the later check sees the element carried by the last one, at
	// the release.
	listener.on_event = [&](Event& e) { dragged_seen = static_cast<Element*>(e.GetParameter<void*>("drag_element", nullptr)); };
	context->ProcessMouseMove(5, 5, 0); // over the inner element: its ancestor is the one dragged
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(6, 6, 0); // within the threshold
	EXPECT_TRUE(log.empty());
	context->ProcessMouseMove(9, 5, 0);
	context->ProcessMouseMove(12, 5, 0);
	context->ProcessMouseButtonUp(0, 0);
	// One start, two drags and one end: the move to x = 9 both starts the drag and reports it, and
	// the move to 12 reports it again. The ASSERT repeats the count to guard log[0].
	EXPECT_EQ(log.size(), 4u);
	ASSERT_GE(log.size(), 4u);
	EXPECT_EQ(log[0], "l@handle/target");
	EXPECT_EQ(dragged_seen, handle);
	context->ProcessMouseMove(20, 20, 0); // released: no more drag
	EXPECT_EQ(log.size(), 4u);

	// drag: block under the press keeps the ancestor still.
	Element* blocked = d->GetElementById("blocked");
	std::vector<std::string> blocked_log;
	RecordingListener blocked_listener(&blocked_log, "b");
	blocked->AddEventListener("dragstart", &blocked_listener);
	// The press at (105, 5) lands on the wall, which covers x 100 to 120. The 25 pixel move that
	// follows is far longer than the 4 pixels that started the handle's drag, so distance cannot
	// explain the silence.
	context->ProcessMouseMove(105, 5, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(130, 5, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_TRUE(blocked_log.empty());
	// The listeners are locals and the elements outlive them, so they are detached before the test
	// returns.
	for (const char* type : {"dragstart", "drag", "dragend"})
		handle->RemoveEventListener(type, &listener);
	blocked->RemoveEventListener("dragstart", &blocked_listener);
}

// drag: drag-drop makes the elements under the dragged one (which is looked
// through) drop targets: dragover as the pointer enters each, dragmove under
// it, dragout as it leaves, and at the release dragdrop then dragout on the
// target before dragend on the dragged element. Plain drag: drag sends none.
TEST_F(DebuggerTest, DragDropTargetsHearOverMoveOutAndDrop) {
	ElementDocument* d = Show("<div id='card' style='position: absolute; left: 0; top: 0; width: 40px; height: 40px; drag: drag-drop'></div>"
							  "<div id='bin1' style='position: absolute; left: 100px; top: 0; width: 50px; height: 50px'></div>"
							  "<div id='bin2' style='position: absolute; left: 200px; top: 0; width: 50px; height: 50px'>"
							  "<div id='slot' style='width: 20px; height: 20px'></div></div>"
							  "<div id='plain' style='position: absolute; left: 0; top: 100px; width: 40px; height: 40px; drag: drag'></div>");
	class Log : public EventListener {
	public:
		// Writes "type target@current". An event that bubbles adds a line for each listening
		// element, so "dragover slot@bin2" is the slot's event heard at bin2.
		void ProcessEvent(Event& e) override {
			auto* dragged = static_cast<Element*>(e.GetParameter<void*>("drag_element", nullptr));
			lines.push_back(e.GetType() + " " + e.GetTargetElement()->GetId() + "@" + e.GetCurrentElement()->GetId() +
				(dragged ? "" : " (no drag_element)"));
		}
		std::vector<std::string> lines;
	} log;
	// Plain "drag" is left out, so a move over empty ground logs nothing.
	const char* types[] = {"dragstart", "dragover", "dragmove", "dragout", "dragdrop", "dragend"};
	for (const char* id : {"card", "bin1", "bin2", "slot", "plain"})
		for (const char* type : types)
			d->GetElementById(id)->AddEventListener(type, &log);
	context->ProcessMouseMove(5, 5, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(20, 5, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragstart card@card"})) << "the card itself is no drop target";
	log.lines.clear();
	context->ProcessMouseMove(120, 10, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragover bin1@bin1", "dragmove bin1@bin1"}));
	log.lines.clear();
	context->ProcessMouseMove(121, 10, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragmove bin1@bin1"}));
	log.lines.clear();
	// The point (205, 5) is in both bin2 and its child slot. Entering goes from outer to inner
	// with a dragover aimed at each, while dragmove is aimed only at the innermost and reaches
	// bin2 by bubbling.
	context->ProcessMouseMove(205, 5, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragout bin1@bin1", "dragover bin2@bin2", "dragover slot@slot",
							 "dragover slot@bin2", "dragmove slot@slot", "dragmove slot@bin2"}));
	log.lines.clear();
	// Both dragdrop and dragout are aimed at the slot alone; bin2 hears them by bubbling and gets
	// no dragout of its own.
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragdrop slot@slot", "dragdrop slot@bin2", "dragout slot@slot", "dragout slot@bin2",
							 "dragend card@card"}));
	log.lines.clear();
	context->ProcessMouseMove(120, 10, 0);
	EXPECT_TRUE(log.lines.empty()) << "events after the drop";

	// Repeats the trip to (120, 10) in bin1, where the card's drag logged dragover and dragmove,
	// so only the drag mode differs.
	context->ProcessMouseMove(5, 105, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(120, 10, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_EQ(log.lines, (std::vector<std::string>{"dragstart plain@plain", "dragend plain@plain"}));
	for (const char* id : {"card", "bin1", "bin2", "slot", "plain"})
		for (const char* type : types)
			d->GetElementById(id)->RemoveEventListener(type, &log);
}

} // namespace
