// UI start-up and teardown without a device: the font order, a missing
// primary font ending the program cleanly, the built-in screens' order,
// inline event attributes, and a draw after teardown.
#include "mavlenui/base_style_sheet.h"
#include "mavlenui/renderer_hooks.h"
#include "mavlenui/runtime_services.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"

#include <RmlUi/Core.h>
#include <RmlUi/Core/FileInterface.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace mavlenui;

namespace {

// Reads real files and remembers which ones the engine asked for.
class LoggingFiles : public Rml::FileInterface {
public:
    // The path is logged before the open is tried, so a file that can't be opened still counts as
    // asked for. A failed fopen gives a null pointer, which becomes handle 0, RmlUi's sign for
    // failure.
    Rml::FileHandle Open(const Rml::String& path) override {
        opened.push_back(path);
        return Rml::FileHandle(std::fopen(path.c_str(), "rb"));
    }
    void Close(Rml::FileHandle f) override { std::fclose(reinterpret_cast<FILE*>(f)); }
    size_t Read(void* buffer, size_t size, Rml::FileHandle f) override {
        return std::fread(buffer, 1, size, reinterpret_cast<FILE*>(f));
    }
    // fseek returns 0 on success, while RmlUi expects true, hence the comparison.
    bool Seek(Rml::FileHandle f, long offset, int origin) override {
        return std::fseek(reinterpret_cast<FILE*>(f), offset, origin) == 0;
    }
    size_t Tell(Rml::FileHandle f) override { return size_t(std::ftell(reinterpret_cast<FILE*>(f))); }
    // Whole-file loads skip Open, so they add their own log entry. A file that can't be opened
    // returns false with out untouched.
    bool LoadFile(const Rml::String& path, Rml::String& out) override {
        opened.push_back(path);
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::stringstream ss;
        ss << in.rdbuf();
        out = ss.str();
        return true;
    }
    // The font files asked for, as names below the assets folder.
    std::vector<std::string> fonts() const {
        std::vector<std::string> out;
        for (const std::string& p : opened) {
            // The marker is 8 characters long, so "/x/assets/promptfont/promptfont.ttf" becomes
            // "promptfont/promptfont.ttf" with its subfolder kept. Style sheets are left out;
            // repeats and request order stay.
            const size_t at = p.find("/assets/");
            if (at != std::string::npos && p.find(".rcss") == std::string::npos)
                out.push_back(p.substr(at + 8));
        }
        return out;
    }
    // Filled by Open and LoadFile in call order, and emptied only when a test clears it.
    std::vector<std::string> opened;
};

// Replaces the start-up services with recorders, so a test can read how often quitting was asked
// for and in which order the screens were set up.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a display the message box prints to standard output, where the test captures it.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        programconfig::set_program_name("UI test");
        // RmlUi keeps only the pointer, so the fixture owns the object and TearDown unsets it
        // before the member dies.
        Rml::SetFileInterface(&files);
        StartupServices services;
        services.quit = [this] { quits++; };
        services.init_launcher_menu = [this] { screens.push_back("launcher"); };
        services.init_prompt = [this] { screens.push_back("prompt"); };
        services.init_assign_players_modal = [this] { screens.push_back("assign"); };
        services.init_config_modal = [this] { screens.push_back("config"); };
        set_startup_services(services);
    }
    // Runs after a test that has already called deinit_ui, so that call has to work on a UI that
    // is down. The services are replaced because their lambdas hold this fixture's pointer.
    void TearDown() override {
        deinit_ui();
        set_startup_services({});
        Rml::SetFileInterface(nullptr);
    }
    LoggingFiles files;
    int quits = 0;
    std::vector<std::string> screens;
};

// Runs first in its own process: the font registration is a process global
// that nothing clears.
TEST_F(StartupTest, MissingPrimaryFontShowsAMessageAndQuits) {
    // A font registered earlier in the process would let the first start succeed, so the test
    // stops here if there is one.
    ASSERT_TRUE(get_primary_font_file().empty());
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(init_ui(nullptr, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] The menus could not be started: No primary font was registered with "
                       "mavlenui::register_primary_font"),
              std::string::npos)
        << out;
    // The failure is reported through the quit service, and none of the screen callbacks has run.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(is_ui_running());
    EXPECT_TRUE(screens.empty());
    // The fixed fonts were tried before the check; the engine is down again.
    EXPECT_EQ(files.fonts(), (std::vector<std::string>{"NotoEmoji-Regular.ttf", "promptfont/promptfont.ttf"}));
    EXPECT_EQ(Rml::GetNumContexts(), 0);
    EXPECT_EQ(Rml::GetContext("main"), nullptr);
    // The draw hook finds no UI and does nothing.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // The event is a probe: it can still be popped after draw_ui, so the call returned without
    // draining the queue. Popping it also keeps it out of the second start.
    queue_event(e);
    draw_ui(nullptr, nullptr);
    SDL_Event left;
    EXPECT_TRUE(try_pop_event(left));

    // With a font registered, a second start succeeds.
    register_primary_font("primary.ttf", "Primary Sans");
    register_extra_font("extra1.ttf");
    register_extra_font("extra2.ttf");
    // Otherwise the two fixed fonts of the failed start would stay at the head of the list
    // compared below.
    files.opened.clear();
    Rml::SetFileInterface(&files); // the engine's shutdown forgot it
    init_ui(nullptr, nullptr);
    ASSERT_TRUE(is_ui_running());
    // The counter still holds the first start's quit, so 1 means the second start added none.
    EXPECT_EQ(quits, 1);
    // Expected order: fixed fonts, the primary font, then the extra fonts as registered. The log
    // holds requests, so this checks order and not whether the files loaded.
    EXPECT_EQ(files.fonts(), (std::vector<std::string>{"NotoEmoji-Regular.ttf", "promptfont/promptfont.ttf",
                                                       "primary.ttf", "extra1.ttf", "extra2.ttf"}));
    EXPECT_EQ(screens, (std::vector<std::string>{"launcher", "prompt", "assign", "config"}));
    ASSERT_NE(get_ui_state(), nullptr);
    EXPECT_EQ(get_ui_state()->context, Rml::GetContext("main"));
    // The frame's menu keys reach element key handling.
    EXPECT_EQ(get_menu_action_for_key(Rml::Input::KI_RETURN), MenuAction::Accept);

    // Inline event attributes give no listener; the document still loads.
    const std::string path = ::testing::TempDir() + "ui_startup_inline.rml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // load_document reads it.
    std::ofstream(path) << "<rml><head></head><body><div id=\"b\" onclick=\"play:now\">Play</div></body></rml>";
    Rml::ElementDocument* doc = load_document(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->GetElementById("b"), nullptr);
    EXPECT_NE(create_empty_document(), nullptr);

    deinit_ui();
    EXPECT_FALSE(is_ui_running());
    EXPECT_EQ(Rml::GetNumContexts(), 0);
    // The same path loaded a moment ago, so the null result comes from the UI being down and not
    // from the file.
    EXPECT_EQ(load_document(path), nullptr);
    draw_ui(nullptr, nullptr); // nothing to do
}

TEST(UiEventListenerInstancer, HandlerNameBeforeTheColonAndCachedListeners) {
    UiEventListenerInstancer instancer;
    // No handler has been registered yet, so a well-formed value still gives no listener.
    EXPECT_EQ(instancer.InstanceEventListener("play:now", nullptr), nullptr);
    std::vector<std::string> calls;
    instancer.register_event("play", [&](const std::string& arg, Rml::Event&) { calls.push_back(arg); });
    Rml::EventListener* a = instancer.InstanceEventListener("play:now", nullptr);
    Rml::EventListener* b = instancer.InstanceEventListener("play", nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Asking again with the same text returns the same object, not a new listener.
    EXPECT_EQ(instancer.InstanceEventListener("play:now", nullptr), a);
    EXPECT_EQ(instancer.InstanceEventListener("stop:now", nullptr), nullptr);
    Rml::Event event;
    a->ProcessEvent(event);
    b->ProcessEvent(event);
    // The argument keeps its colon: "play:now" splits into the handler name "play" and the
    // argument ":now".
    EXPECT_EQ(calls, (std::vector<std::string>{":now", ""}));
}

TEST(RuntimeServices, ErrorMessagesGoToTheMessageBox) {
    unsetenv("DISPLAY"); // the box only prints
    unsetenv("WAYLAND_DISPLAY");
    programconfig::set_program_name("UI test");
    const auto callbacks = error_handling_callbacks();
    ASSERT_NE(callbacks.show_message, nullptr);
    testing::internal::CaptureStdout();
    callbacks.show_message("An error has been encountered on startup: no device");
    // Compared as a whole, so the "[ERROR] " prefix, the text and a single line end are all
    // checked.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] An error has been encountered on startup: no device\n");
}

TEST(RendererHooks, RegisteredTogether) {
    register_renderer_hooks();
    // Only the addresses are compared; no hook is called, so the test needs no engine.
    EXPECT_EQ(get_renderer_init_hook(), &init_ui);
    EXPECT_EQ(get_renderer_draw_hook(), &draw_ui);
    EXPECT_EQ(get_renderer_deinit_hook(), &deinit_ui);
}

} // namespace
