// The SDL platform driven by real SDL events on a window of a private X
// server: key identifiers as the engine numbers them, a select chosen by mouse
// and by keyboard, text typed into a field with a caret move and a paste
// through SDL's clipboard, a radio checked by a click, a scrollbar dragged out
// of the window by the X server's own pointer, and the cursor names.
//
// Each step is shown in the window and taken back from the X server as a
// screenshot (ImageMagick's import): it must be the engine's frame of that
// step (compare -metric AE -fuzz 1%, no pixel apart), and a step that changes
// what is shown must differ from the step before where it should.
// RML_SDL_SCREENSHOTS=<folder> keeps the pictures.
#include "RecordingRenderInterface.h"
#include "RmlUi_Platform_SDL.h"
#include "test_support.h"
#include <RmlUi/Core.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

unsigned long RmlTestX11WindowOf(SDL_Window* window);

using namespace Rml;
using rml_test::RunCommand;

namespace {

constexpr const char* kFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
constexpr int kWidth = 400, kHeight = 300;

// Pixels apart between two pictures at a fuzz (ImageMagick prints the count on stderr); -1 when compare failed.
double PixelsApart(const std::filesystem::path& a, const std::filesystem::path& b, const char* fuzz) {
	const std::string out = RunCommand("compare -metric AE -fuzz " + std::string(fuzz) + " " + a.string() + " " + b.string() + " null: 2>&1");
	char* end = nullptr;
	const double n = std::strtod(out.c_str(), &end);
	return end == out.c_str() ? -1 : n;
}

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
		// The screenshots are taken from the X server: no other video driver will do.
		SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
		// The window's picture goes through Xlib, not through an OpenGL renderer SDL would make for it.
		SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
		// The server resets when the last test's connection closes and refuses connections meanwhile.
		int init = -1;
		for (int attempt = 0; attempt < 100 && (init = SDL_Init(SDL_INIT_VIDEO)) != 0; attempt++)
			SDL_Delay(50);
		ASSERT_EQ(init, 0) << SDL_GetError();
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
		if (HasFailure() && !folder.empty()) {
			const auto kept = std::filesystem::temp_directory_path() /
				(std::string("rml-sdl-failed-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::copy(folder, kept, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
			std::fprintf(stderr, "screenshots kept in %s\n", kept.string().c_str());
		}
		// RML_SDL_SCREENSHOTS=<folder> keeps every step's pictures there, to look at.
		if (const char* keep = std::getenv("RML_SDL_SCREENSHOTS"); keep && *keep && !folder.empty()) {
			const auto kept = std::filesystem::path(keep) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
			std::filesystem::create_directories(kept);
			std::filesystem::copy(folder, kept, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
		}
		if (!folder.empty())
			std::filesystem::remove_all(folder);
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
	// Draws the current frame into the window and takes it back from the X server. Returns the
	// screenshot's path; the engine's own frame of the step lies beside it ("-engine.ppm").
	std::filesystem::path Screenshot(const std::string& step) {
		if (folder.empty()) {
			folder = std::filesystem::temp_directory_path() / ("rml-sdl-" + std::to_string(::getpid()) + "-" +
				::testing::UnitTest::GetInstance()->current_test_info()->name());
			std::filesystem::create_directories(folder);
		}
		const std::string name = std::to_string(++steps) + "-" + step;
		context->Update();
		recorder.Clear();
		EXPECT_TRUE(context->Render());
		std::vector<Uint8> rgb(size_t(kWidth) * kHeight * 3);
		for (int y = 0; y < kHeight; y++)
			for (int x = 0; x < kWidth; x++) {
				const ColourbPremultiplied p = recorder.Sample(Vector2f(float(x) + 0.5f, float(y) + 0.5f));
				// Over a dark grey, so white text shows.
				const int rest = 255 - p.alpha;
				Uint8* out = &rgb[(size_t(y) * kWidth + x) * 3];
				out[0] = Uint8(p.red + rest * 0x20 / 255);
				out[1] = Uint8(p.green + rest * 0x20 / 255);
				out[2] = Uint8(p.blue + rest * 0x20 / 255);
			}
		const auto engine = folder / (name + "-engine.ppm");
		{
			std::ofstream ppm(engine, std::ios::binary);
			ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
			ppm.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
		}
		SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), kWidth, kHeight, 24, kWidth * 3, SDL_PIXELFORMAT_RGB24);
		SDL_Surface* screen = SDL_GetWindowSurface(window);
		EXPECT_TRUE(frame && screen) << SDL_GetError();
		if (frame && screen) {
			EXPECT_EQ(SDL_BlitSurface(frame, nullptr, screen, nullptr), 0) << SDL_GetError();
			EXPECT_EQ(SDL_UpdateWindowSurface(window), 0) << SDL_GetError();
		}
		SDL_FreeSurface(frame);
		const auto shot = folder / (name + ".png");
		const std::string said = RunCommand("import -window " + WindowId() + " " + shot.string() + " 2>&1");
		EXPECT_TRUE(std::filesystem::exists(shot)) << "no screenshot of " << name << ": " << said;
		EXPECT_EQ(PixelsApart(shot, engine, "1%"), 0) << name << ": the window does not show the engine's frame";
		Drain(); // what drawing into the window brought in (exposures)
		return shot;
	}
	std::string WindowId() {
		const unsigned long id = RmlTestX11WindowOf(window);
		EXPECT_NE(id, 0UL) << "no X11 window: " << SDL_GetError();
		return id ? std::to_string(id) : std::string();
	}
	// A step whose picture must differ from another's in at least `at_least` pixels.
	void ExpectChanged(const std::filesystem::path& before, const std::filesystem::path& after, double at_least) {
		EXPECT_GE(PixelsApart(before, after, "1%"), at_least) << after.filename() << " shows no change from " << before.filename();
	}
	void ExpectSame(const std::filesystem::path& before, const std::filesystem::path& after) {
		EXPECT_EQ(PixelsApart(before, after, "1%"), 0) << after.filename() << " changed from " << before.filename();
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
	std::filesystem::path folder;
	int steps = 0;
};

TEST_F(RmlSdlTest, SelectByMouseAndKeyboard) {
	ElementDocument* d = Show("<select id='s' style='width: 120px; height: 20px; background-color: #405080'>"
							  "<option value='a'>Alpha</option><option value='b'>Beta</option><option value='c'>Gamma</option></select>");
	auto* select = dynamic_cast<ElementFormControlSelect*>(d->GetElementById("s"));
	ChangeLog log;
	select->AddEventListener(EventId::Change, &log);
	const auto closed = Screenshot("closed");
	Click(select);
	ASSERT_TRUE(select->IsSelectBoxVisible());
	const auto open = Screenshot("open");
	ExpectChanged(closed, open, 100); // three options' words below the box
	Click(select->GetOption(1));
	EXPECT_EQ(select->GetValue(), "b");
	const auto chosen = Screenshot("beta-chosen");
	ExpectChanged(closed, chosen, 20); // "Beta" in the box instead of "Alpha"
	ExpectChanged(open, chosen, 100);  // and the list closed
	Key(SDLK_DOWN);
	EXPECT_EQ(select->GetValue(), "c");
	const auto down = Screenshot("gamma-by-key");
	ExpectChanged(chosen, down, 20);
	Key(SDLK_RETURN);
	EXPECT_TRUE(select->IsSelectBoxVisible());
	const auto reopened = Screenshot("open-by-key");
	ExpectChanged(down, reopened, 100);
	Key(SDLK_ESCAPE);
	EXPECT_FALSE(select->IsSelectBoxVisible());
	ExpectSame(down, Screenshot("closed-by-escape"));
	EXPECT_EQ(log.values, (std::vector<String>{"b", "c"}));
	select->RemoveEventListener(EventId::Change, &log);
}

TEST_F(RmlSdlTest, TypingWithACaretMoveAndAPaste) {
	ElementDocument* d = Show("<input id='t' type='text' style='width: 200px; height: 20px; background-color: #404040'/>");
	auto* input = dynamic_cast<ElementFormControlInput*>(d->GetElementById("t"));
	const auto empty = Screenshot("empty");
	Click(input);
	EXPECT_TRUE(SDL_IsTextInputActive()); // focusing the field started SDL's text input
	Type("world");
	const auto typed = Screenshot("typed");
	ExpectChanged(empty, typed, 30);
	Key(SDLK_HOME);
	const auto home = Screenshot("caret-home");
	ExpectChanged(typed, home, 2); // the caret moved to the start
	ASSERT_EQ(SDL_SetClipboardText("hello "), 0) << SDL_GetError();
	Key(SDLK_v, KMOD_LCTRL);
	EXPECT_EQ(input->GetValue(), "hello world");
	const auto pasted = Screenshot("pasted");
	ExpectChanged(home, pasted, 30);
	// Copy goes out through SDL's clipboard too.
	Key(SDLK_a, KMOD_LCTRL);
	const auto selected = Screenshot("all-selected");
	ExpectChanged(pasted, selected, 100); // the selection's highlight
	Key(SDLK_c, KMOD_LCTRL);
	char* clip = SDL_GetClipboardText();
	EXPECT_STREQ(clip, "hello world");
	SDL_free(clip);
	// Return reaches a one-line field as a key and as text; neither changes it, nor drops the selection.
	Key(SDLK_RETURN);
	EXPECT_EQ(input->GetValue(), "hello world");
	ExpectSame(selected, Screenshot("after-return"));
	input->Blur();
	EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(RmlSdlTest, RadiosByClicks) {
	const char* radio = "width: 16px; height: 16px; margin: 4px";
	ElementDocument* d = context->LoadDocumentFromMemory(String("<rml><head><style>input { display: block; background-color: #606060; } "
		"input:checked { background-color: #20c040; }"
		"</style></head><body style='width: 400px; height: 300px'>") + "<input id='a' type='radio' name='g' value='1' checked style='" +
		radio + "'/><input id='b' type='radio' name='g' value='2' style='" + radio + "'/></body></rml>");
	d->Show();
	context->Update();
	const auto first = Screenshot("first-checked");
	Click(d->GetElementById("b"));
	EXPECT_TRUE(d->GetElementById("b")->IsPseudoClassSet("checked"));
	EXPECT_FALSE(d->GetElementById("a")->IsPseudoClassSet("checked"));
	const auto second = Screenshot("second-checked");
	ExpectChanged(first, second, 2 * 16 * 16); // both boxes changed colour
}

// The X server's own pointer (xdotool) grabs the slider, leaves the window
// downwards and comes up out there: the list follows to its end and the drag
// ends with that release, so coming back moves nothing.
TEST_F(RmlSdlTest, ScrollbarDraggedOutOfTheWindow) {
	std::string items;
	for (int i = 0; i < 20; i++)
		items += "<div style='height: 30px; background-color: #" + std::string(i % 2 ? "804040" : "408040") + "'></div>";
	ElementDocument* d = context->LoadDocumentFromMemory(
		"<rml><head><style>div { display: block; } scrollbarvertical { width: 16px; } slidertrack { background-color: #303030; } "
		"sliderbar { background-color: #c0c0c0; }</style></head><body style='width: 400px; height: 300px'>"
		"<div id='list' style='width: 200px; height: 200px; overflow: auto'>" + items + "</div></body></rml>");
	d->Show();
	context->Update();
	Element* list = d->GetElementById("list");
	const auto top = Screenshot("top");
	const std::string id = WindowId();
	ASSERT_FALSE(id.empty());
	// The slider is at the top of the bar at x 184..200: press inside it, then go below the window.
	const std::string xdotool = "xdotool mousemove --sync --window " + id + " 192 10 sleep 0.1 mousedown 1 sleep 0.1 "
		"mousemove 195 100 sleep 0.1 mousemove 200 470 sleep 0.1 mouseup 1";
	ASSERT_EQ(std::system(xdotool.c_str()), 0) << xdotool;
	// The server's events arrive over a while: wait for the list to come to rest at its end.
	const float end = list->GetScrollHeight() - list->GetClientHeight();
	ASSERT_GT(end, 0);
	for (int i = 0; i < 200 && list->GetScrollTop() != end; i++) {
		SDL_Delay(10);
		Drain();
	}
	for (int i = 0; i < 10; i++) { // and for the release
		SDL_Delay(10);
		Drain();
	}
	EXPECT_EQ(list->GetScrollTop(), end) << "the drag stopped at the window's edge";
	const auto bottom = Screenshot("dragged-to-the-end");
	ExpectChanged(top, bottom, 1000);
	// Back over the bar with no button held: the drag ended outside.
	ASSERT_EQ(std::system(("xdotool mousemove --sync --window " + id + " 192 20 sleep 0.1").c_str()), 0);
	for (int i = 0; i < 20; i++) {
		SDL_Delay(10);
		Drain();
	}
	EXPECT_EQ(list->GetScrollTop(), end) << "the release outside the window did not end the drag";
	ExpectSame(bottom, Screenshot("pointer-back"));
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
