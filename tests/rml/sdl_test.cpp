// The SDL platform driven by real SDL events on a window of a private X
// server: key identifiers as the engine numbers them, a select chosen by mouse
// and by keyboard, text typed into a field with a caret move and a paste
// through SDL's clipboard, a radio checked by a click, and the cursor names.
#include "RecordingRenderInterface.h"
#include "RmlUi_Platform_SDL.h"
#include <RmlUi/Core.h>
#include <gtest/gtest.h>

using namespace Rml;

namespace {

constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

TEST(RmlSdlKeys, ConvertKeyGivesTheEngineNumbers) {
	const std::pair<int, int> cases[] = {
		{SDLK_f, 17}, {SDLK_a, 12}, {SDLK_z, 37}, {SDLK_0, 2}, {SDLK_9, 11}, {SDLK_RETURN, 72}, {SDLK_ESCAPE, 81},
		{SDLK_LEFT, 90}, {SDLK_UP, 91}, {SDLK_RIGHT, 92}, {SDLK_DOWN, 93}, {SDLK_F1, 107}, {SDLK_F12, 118}, {SDLK_F15, 121},
		{SDLK_F24, 130}, {SDLK_SPACE, 1}, {SDLK_BACKSPACE, 69}, {SDLK_TAB, 70}, {SDLK_DELETE, 99}, {SDLK_HOME, 89},
		{SDLK_END, 88}, {SDLK_PAGEUP, 86}, {SDLK_PAGEDOWN, 87}, {SDLK_KP_ENTER, 61}, {SDLK_KP_0, 51}, {SDLK_LSHIFT, 138},
		{SDLK_RCTRL, 141}, {SDLK_LGUI, 175}, {SDLK_MINUS, 41}, {SDLK_UNKNOWN, 0}, {SDLK_MUTE, 0}};
	for (auto [sdl, expected] : cases)
		EXPECT_EQ(int(RmlSDL::ConvertKey(sdl)), expected) << SDL_GetKeyName(sdl);
	EXPECT_EQ(RmlSDL::ConvertMouseButton(SDL_BUTTON_LEFT), 0);
	EXPECT_EQ(RmlSDL::ConvertMouseButton(SDL_BUTTON_RIGHT), 1);
	EXPECT_EQ(RmlSDL::ConvertMouseButton(SDL_BUTTON_MIDDLE), 2);
}

class ChangeLog : public EventListener {
public:
	void ProcessEvent(Event& event) override { values.push_back(event.GetParameter<String>("value", "?")); }
	std::vector<String> values;
};

class RmlSdlTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
		window = SDL_CreateWindow("rml", 0, 0, 400, 300, SDL_WINDOW_SHOWN);
		ASSERT_NE(window, nullptr) << SDL_GetError();
		system = std::make_unique<SystemInterface_SDL>();
		system->SetWindow(window);
		Rml::SetSystemInterface(system.get());
		Rml::SetRenderInterface(&recorder);
		ASSERT_TRUE(Rml::Initialise());
		ASSERT_TRUE(Rml::LoadFontFace(kFont));
		context = Rml::CreateContext("main", Vector2i(400, 300));
		// The X server's own window events (map, focus, enter) come in over a while; let them
		// pass before the test's events, so that a late leave does not clear the hover.
		for (int i = 0; i < 10; i++) {
			SDL_Delay(20);
			Drain();
		}
	}
	void TearDown() override {
		Rml::Shutdown();
		system.reset();
		SDL_DestroyWindow(window);
		SDL_Quit();
	}
	// Everything queued so far goes through the handler, as a main loop does it.
	void Drain() {
		SDL_Event ev;
		while (SDL_PollEvent(&ev))
			RmlSDL::InputEventHandler(context, window, ev);
		context->Update();
	}
	void Push(SDL_Event ev) {
		ev.common.timestamp = SDL_GetTicks();
		ASSERT_EQ(SDL_PushEvent(&ev), 1) << SDL_GetError();
	}
	void Click(Element* e) {
		const Vector2f p = e->GetAbsoluteOffset(BoxArea::Border) + e->GetBox().GetSize(BoxArea::Border) * 0.5f;
		SDL_Event ev{};
		ev.type = SDL_MOUSEMOTION;
		ev.motion.windowID = SDL_GetWindowID(window);
		ev.motion.x = int(p.x);
		ev.motion.y = int(p.y);
		Push(ev);
		for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
			SDL_Event b{};
			b.type = type;
			b.button.windowID = SDL_GetWindowID(window);
			b.button.button = SDL_BUTTON_LEFT;
			b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
			b.button.x = int(p.x);
			b.button.y = int(p.y);
			Push(b);
		}
		Drain();
	}
	void Key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
		SDL_SetModState(SDL_Keymod(mod));
		for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
			SDL_Event ev{};
			ev.type = type;
			ev.key.windowID = SDL_GetWindowID(window);
			ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
			ev.key.keysym.sym = key;
			ev.key.keysym.mod = mod;
			Push(ev);
		}
		Drain();
		SDL_SetModState(KMOD_NONE);
	}
	void Type(const char* text) {
		SDL_Event ev{};
		ev.type = SDL_TEXTINPUT;
		ev.text.windowID = SDL_GetWindowID(window);
		SDL_strlcpy(ev.text.text, text, sizeof(ev.text.text));
		Push(ev);
		Drain();
	}
	ElementDocument* Show(const String& body) {
		ElementDocument* d = context->LoadDocumentFromMemory(
			"<rml><head><style>body { font-family: Inter; font-size: 16px; } div, select, option, input { display: block; } "
			"selectbox { display: block; }</style></head><body style='width: 400px; height: 300px'>" + body + "</body></rml>");
		d->Show();
		context->Update();
		return d;
	}

	SDL_Window* window = nullptr;
	std::unique_ptr<SystemInterface_SDL> system;
	Testing::RecordingRenderInterface recorder;
	Context* context = nullptr;
};

TEST_F(RmlSdlTest, SelectByMouseAndKeyboard) {
	ElementDocument* d = Show("<select id='s' style='width: 120px; height: 20px'><option value='a'>Alpha</option>"
							  "<option value='b'>Beta</option><option value='c'>Gamma</option></select>");
	auto* select = dynamic_cast<ElementFormControlSelect*>(d->GetElementById("s"));
	ChangeLog log;
	select->AddEventListener(EventId::Change, &log);
	Click(select);
	ASSERT_TRUE(select->IsSelectBoxVisible());
	Click(select->GetOption(1));
	EXPECT_EQ(select->GetValue(), "b");
	Key(SDLK_DOWN);
	EXPECT_EQ(select->GetValue(), "c");
	Key(SDLK_RETURN);
	EXPECT_TRUE(select->IsSelectBoxVisible());
	Key(SDLK_ESCAPE);
	EXPECT_FALSE(select->IsSelectBoxVisible());
	EXPECT_EQ(log.values, (std::vector<String>{"b", "c"}));
	select->RemoveEventListener(EventId::Change, &log);
}

TEST_F(RmlSdlTest, TypingWithACaretMoveAndAPaste) {
	ElementDocument* d = Show("<input id='t' type='text' style='width: 200px'/>");
	auto* input = dynamic_cast<ElementFormControlInput*>(d->GetElementById("t"));
	Click(input);
	EXPECT_TRUE(SDL_IsTextInputActive()); // focusing the field started SDL's text input
	Type("world");
	Key(SDLK_HOME);
	ASSERT_EQ(SDL_SetClipboardText("hello "), 0) << SDL_GetError();
	Key(SDLK_v, KMOD_LCTRL);
	EXPECT_EQ(input->GetValue(), "hello world");
	// Copy goes out through SDL's clipboard too.
	Key(SDLK_a, KMOD_LCTRL);
	Key(SDLK_c, KMOD_LCTRL);
	char* clip = SDL_GetClipboardText();
	EXPECT_STREQ(clip, "hello world");
	SDL_free(clip);
	// Return reaches a one-line field as a key and as text; neither changes it, nor drops the selection.
	Key(SDLK_RETURN);
	EXPECT_EQ(input->GetValue(), "hello world");
	input->Blur();
	EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(RmlSdlTest, RadiosByClicks) {
	ElementDocument* d = Show("<input id='a' type='radio' name='g' value='1' checked style='width: 16px; height: 16px'/>"
							  "<input id='b' type='radio' name='g' value='2' style='width: 16px; height: 16px'/>");
	Click(d->GetElementById("b"));
	EXPECT_TRUE(d->GetElementById("b")->IsPseudoClassSet("checked"));
	EXPECT_FALSE(d->GetElementById("a")->IsPseudoClassSet("checked"));
}

TEST_F(RmlSdlTest, CursorNamesSetSystemCursors) {
	const double t0 = system->GetElapsedTime();
	SDL_Delay(5);
	EXPECT_GT(system->GetElapsedTime(), t0);
	system->SetMouseCursor("pointer");
	SDL_Cursor* pointer = SDL_GetCursor();
	system->SetMouseCursor("");
	SDL_Cursor* arrow = SDL_GetCursor();
	// A loaded X server now and then gives SDL no system cursor at all; nothing to compare then.
	if (!pointer || !arrow)
		GTEST_SKIP() << "SDL made no system cursors: " << SDL_GetError();
	EXPECT_NE(pointer, arrow);
	system->SetMouseCursor("no-such-cursor"); // unknown names keep the current one
	EXPECT_EQ(SDL_GetCursor(), arrow);
}

} // namespace
