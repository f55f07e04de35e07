// The debugger's interface and its inspector, and element drag with its
// threshold and events.
#include "RecordingRenderInterface.h"
#include "test_support.h"
#include <RmlUi/Debugger.h>

using namespace Rml;
using rml_test::EngineTest;
using rml_test::RecordingListener;

namespace {

class DebuggerTest : public EngineTest {
protected:
	ElementDocument* Show(const std::string& body) {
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
	const int documents = context->GetNumDocuments();
	EXPECT_FALSE(Debugger::IsVisible());
	Debugger::SetVisible(true);
	EXPECT_TRUE(Debugger::IsVisible());
	context->Update();
	context->ProcessMouseMove(20, 30, 0);
	ElementDocument* panel = context->GetDocument("rmlui-debug-inspector");
	ASSERT_NE(panel, nullptr);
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
	listener.on_event = [&](Event& e) { dragged_seen = static_cast<Element*>(e.GetParameter<void*>("drag_element", nullptr)); };
	context->ProcessMouseMove(5, 5, 0); // over the inner element: its ancestor is the one dragged
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(6, 6, 0); // within the threshold
	EXPECT_TRUE(log.empty());
	context->ProcessMouseMove(9, 5, 0);
	context->ProcessMouseMove(12, 5, 0);
	context->ProcessMouseButtonUp(0, 0);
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
	context->ProcessMouseMove(105, 5, 0);
	context->ProcessMouseButtonDown(0, 0);
	context->ProcessMouseMove(130, 5, 0);
	context->ProcessMouseButtonUp(0, 0);
	EXPECT_TRUE(blocked_log.empty());
	for (const char* type : {"dragstart", "drag", "dragend"})
		handle->RemoveEventListener(type, &listener);
	blocked->RemoveEventListener("dragstart", &blocked_listener);
}

} // namespace
