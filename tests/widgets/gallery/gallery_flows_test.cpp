// The prompt and the stand-in configuration modal serving the core flows for
// real, through the input library's event pump: the quit prompt on a pushed
// SDL quit event once the game has started, and the drop flow on SDL drop
// events with a stand-in installer, each prompt button's action recorded.
#include "gallery.h"

#include "mavlenui/elements/prompt.h"
#include "mavlenui/ui_frame.h"

#include <mavlen_core/game_status.h>

using namespace mavlenui;

namespace gallery {
namespace {

// Only the three numeric parts are set; whatever else the struct holds keeps its default. The
// overwrite prompt prints these numbers, so version(1, 0, 0) and version(2, 0, 0) read as "1.0.0"
// and "2.0.0".
mavlen::Version version(int major, int minor, int patch) {
    mavlen::Version v;
    v.major = major;
    v.minor = minor;
    v.patch = patch;
    return v;
}

// Each service appends a line to flow_log instead of doing the work, so a test compares both which
// services ran and in what order. The usual round is to set staged, push events, run one frame,
// answer the prompt and compare take() with the expected lines.
class GalleryFlows : public GalleryTest {
public:
    // The recording lambdas capture this, so the fixture has to outlive their use. The two mod
    // lookups only answer questions and log nothing, which is why no expected log mentions them.
    void add_flow_services(CoreFlowServices& flows) override {
        flows.quit = [this] { flow_log.push_back("quit"); };
        flows.start_mod_installation = [this](const std::list<std::filesystem::path>& paths, ModInstallPlan& plan) {
            std::string line = "install";
            for (const auto& p : paths)
                line += " " + p.string();
            // The paths are joined in the order they arrive, so dropping a.zip and then b.zip
            // gives "install /tmp/a.zip /tmp/b.zip". A changed order would fail the log
            // comparison.
            flow_log.push_back(line);
            // While it works: the modal on "mods" under the notification.
            draw_frame();
            TabbedModal* modal = stand_in_modal();
            // The four entries pushed from here on have a fixed order: modal, tab, prompt, prompt
            // text. The test compares the whole vector, so a new observation needs a matching
            // entry there.
            seen_during_install.push_back(is_context_shown(modal->get_context()) ? "modal shown" : "modal hidden");
            seen_during_install.push_back("tab " + std::to_string(modal->get_current_tab()));
            seen_during_install.push_back(is_prompt_open() ? "prompt open" : "prompt closed");
            // The header and content belong to the prompt's own context, not the gallery's, so
            // they are read with that context selected.
            seen_during_install.push_back(with_ui(get_prompt_context().context, [] {
                return get_prompt_context().header->get_rml_element()->GetInnerRML() + " / " +
                       get_prompt_context().content->get_rml_element()->GetInnerRML();
            }));
            // One picture per request: lowering the flag keeps a further install call from
            // comparing the same screenshot again.
            if (screenshot_during_install) {
                expect_screenshot_now("drop_installing");
                screenshot_during_install = false;
            }
            // The plan is the service's result and decides what follows: errors lead to the error
            // prompt, an overwriting item to the overwrite prompt, and neither to finishing at
            // once. It is a copy, so staged stays as the test set it.
            plan = staged;
        };
        // Only the number of items is logged, and the error list is left as it came, so finishing
        // reports no error of its own.
        flows.finish_mod_installation = [this](const ModInstallPlan& plan, std::vector<std::string>&) {
            flow_log.push_back("finish " + std::to_string(plan.items.size()));
        };
        flows.cancel_mod_installation = [this](const ModInstallPlan& plan, std::vector<std::string>&) {
            flow_log.push_back("cancel " + std::to_string(plan.items.size()));
        };
        flows.update_mod_list = [this](bool scan) { flow_log.push_back(std::string("update_mod_list ") + (scan ? "true" : "false")); };
        // The match is on the bare file name: "old.nmd" gives "old_mod", while a full path such as
        // "/mods/old.nmd" would give the empty id.
        flows.get_mod_id_from_filename = [](const std::string& file) {
            return file == "old.nmd" ? std::string("old_mod") : std::string();
        };
        flows.get_mod_details = [](const std::string& id) -> std::optional<mavlen::mods::ModDetails> {
            if (id != "old_mod")
                return std::nullopt;
            // This is the installed side of the overwrite text: 1.0.0 here against the 2.0.0 of
            // the staged item gives the "1.0.0 -> 2.0.0" in the prompt.
            mavlen::mods::ModDetails d;
            d.mod_id = "old_mod";
            d.display_name = "Old Mod";
            d.version = version(1, 0, 0);
            return d;
        };
        flows.close_mods = [this] { flow_log.push_back("close_mods"); };
    }
    void TearDown() override {
        // The status is a global that the quit test raises to 1. It goes back to 0 here so that
        // the next test starts as if the game had not begun.
        mavlen::game_status = 0;
        GalleryTest::TearDown();
    }

    // A screenshot compared at once, without presenting more frames.
    void expect_screenshot_now(const std::string& name) { expect_screenshot(name); }

    // This only queues the event; nothing reacts until the next frame() pumps it.
    void push_quit() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    }
    // A drop is a begin event, one event per file and a complete event. All are queued before the
    // test runs a frame, so a single frame can take in the whole drop.
    void push_drop(const std::vector<std::string>& files) {
        SDL_Event e{};
        e.type = SDL_DROPBEGIN;
        SDL_PushEvent(&e);
        for (const std::string& f : files) {
            SDL_Event d{};
            d.type = SDL_DROPFILE;
            // In SDL 2 the receiver of a drop event frees the file name with SDL_free, so the name
            // must come from SDL's allocator. Passing f.c_str() would hand over memory the string
            // still owns.
            d.drop.file = SDL_strdup(f.c_str());
            SDL_PushEvent(&d);
        }
        SDL_Event done{};
        done.type = SDL_DROPCOMPLETE;
        SDL_PushEvent(&done);
    }
    // The result is markup rather than plain text: a ">" comes back escaped and line breaks appear
    // as tags, so the expected strings are written that way too.
    std::string prompt_text(Element* e) {
        return with_ui(get_prompt_context().context, [&] { return e->get_rml_element()->GetInnerRML(); });
    }
    void click_element(Element* e) {
        int x = 0, y = 0;
        ContextId c = get_prompt_context().context;
        with_ui(c, [&] {
            // The prompt may have opened in this very frame; updating the context lays it out, so
            // the offsets and sizes below are current.
            get_ui_state()->context->Update();
            Rml::Element* r = e->get_rml_element();
            // The centre is the left edge plus half the border-box width, cut to a whole pixel: an
            // offset of 100 and a width of 51 give 125.
            x = int(r->GetAbsoluteOffset(Rml::BoxArea::Border).x + r->GetBox().GetSize(Rml::BoxArea::Border).x / 2);
            y = int(r->GetAbsoluteOffset(Rml::BoxArea::Border).y + r->GetBox().GetSize(Rml::BoxArea::Border).y / 2);
            return 0;
        });
        mouse_click(x, y);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out = std::move(flow_log);
        // A moved-from vector is valid but its contents are unspecified, so the explicit clear is
        // what guarantees an empty log for the next step.
        flow_log.clear();
        return out;
    }

    // Handed out by the install service, so it has to be set before the frame that pumps the drop.
    ModInstallPlan staged;
    std::vector<std::string> seen_during_install;
    bool screenshot_during_install = false;
};

TEST_F(GalleryFlows, QuitPromptOnceTheGameRuns) {
    show_page("I");
    frames(2);
    // This has to come before the quit event is pumped, because the prompt is the answer to a quit
    // only once the game has started.
    mavlen::game_status = 1;
    PromptContext& p = get_prompt_context();

    push_quit();
    frame();
    ASSERT_TRUE(is_prompt_open());
    EXPECT_EQ(prompt_text(p.header), "Are you sure you want to quit?");
    EXPECT_EQ(prompt_text(p.confirm_button->get_label()), "Quit");
    EXPECT_EQ(prompt_text(p.cancel_button->get_label()), "Cancel");
    // Cancel is the autofocus element, so an accept pressed without thinking keeps the game
    // running. The controller steps below rely on it.
    EXPECT_EQ(p.context.get_autofocus_element(), p.cancel_button);
    expect_screenshot("quit_prompt");

    // The window's close opens the prompt in mouse mode, without focus: the
    // first controller press focuses Cancel, the next presses it, and the
    // program keeps running.
    attach_controller();
    press_button(SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(is_prompt_open());
    EXPECT_EQ(focused_id(), p.cancel_button->get_id());
    press_button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(is_prompt_open());
    EXPECT_TRUE(take().empty()) << "Cancel quits nothing";
    EXPECT_FALSE(mavlen::exit_flag.load());

    // Quit, clicked, reaches the quit service.
    push_quit();
    // The status is still 1 and the log was emptied after Cancel, so this second prompt starts
    // from the same state and "quit" must be the only entry.
    frame();
    ASSERT_TRUE(is_prompt_open());
    click_element(p.confirm_button);
    EXPECT_EQ(take(), std::vector<std::string>{"quit"});
    EXPECT_FALSE(is_prompt_open());
}

TEST_F(GalleryFlows, DroppedFilesInstallWithTheirPrompts) {
    show_page("I");
    frames(2);
    PromptContext& p = get_prompt_context();
    TabbedModal* modal = stand_in_modal();

    // A null header means that no prompt is expected; content and press_confirm are then not
    // looked at.
    struct Case {
        const char* name;
        ModInstallPlan plan;
        const char* header;
        std::string content;
        bool press_confirm; // else the visible cancel-side button
        std::vector<std::string> log;
    };
    // It shares its id with the mod that get_mod_details knows, which supplies the old version for
    // the prompt.
    ModInstallItem overwriting;
    overwriting.mod_id = "old_mod";
    overwriting.display_name = "Old Mod";
    overwriting.version = version(2, 0, 0);
    overwriting.path = "/mods/old.nmd";
    overwriting.overwrites = true;
    ModInstallItem fresh;
    fresh.mod_id = "new_mod";
    fresh.display_name = "New Mod";
    fresh.version = version(1, 2, 0);
    fresh.path = "/mods/new.nmd";
    // One error cancels the whole plan, even the good item ("cancel 1"). Refusing an overwrite
    // also drops the new mod beside it ("cancel 2"). When confirmed, close_mods must come before
    // finish; with nothing replaced, close_mods does not run at all.
    std::vector<Case> cases = {
        {"errors", ModInstallPlan{{"a.zip is not a mod", "b.zip is damaged"}, {fresh}}, "Error Installing Mods",
         "a.zip is not a mod<br />b.zip is damaged", false,
         {"install /tmp/a.zip /tmp/b.zip", "cancel 1"}},
        {"overwrite, cancelled", ModInstallPlan{{}, {overwriting, fresh}}, "Overwrite Mods?", "Old Mod (1.0.0 -&gt; 2.0.0)",
         false, {"install /tmp/a.zip /tmp/b.zip", "cancel 2"}},
        {"overwrite, confirmed", ModInstallPlan{{}, {overwriting}}, "Overwrite Mods?", "Old Mod (1.0.0 -&gt; 2.0.0)", true,
         {"install /tmp/a.zip /tmp/b.zip", "close_mods", "finish 1", "update_mod_list true"}},
        {"nothing replaced", ModInstallPlan{{}, {fresh}}, nullptr, "", false,
         {"install /tmp/a.zip /tmp/b.zip", "finish 1", "update_mod_list true"}},
    };
    bool first = true;
    for (const Case& k : cases) {
        staged = k.plan;
        seen_during_install.clear();
        screenshot_during_install = first;
        first = false;
        // Discards what closing the previous case's modal may have logged, so that k.log covers
        // this drop alone.
        take();
        push_drop({"/tmp/a.zip", "/tmp/b.zip"});
        // This one frame pumps the drop, runs the install service with its nested draw and opens
        // the follow-up prompt, if there is one.
        frame();
        EXPECT_EQ(seen_during_install, (std::vector<std::string>{"modal shown", "tab 2", "prompt open",
                                                                  "Installing Mods / Please Wait"}))
            << k.name;
        if (!k.header) {
            EXPECT_FALSE(is_prompt_open()) << k.name;
        } else {
            ASSERT_TRUE(is_prompt_open()) << k.name;
            EXPECT_EQ(prompt_text(p.header), k.header) << k.name;
            EXPECT_EQ(prompt_text(p.content), k.content) << k.name;
            EXPECT_EQ(p.context.get_autofocus_element(), p.cancel_button) << k.name << ": the safe button";
            click_element(k.press_confirm ? p.confirm_button : p.cancel_button);
            EXPECT_FALSE(is_prompt_open()) << k.name;
        }
        EXPECT_EQ(take(), k.log) << k.name;
        EXPECT_TRUE(is_context_shown(modal->get_context())) << k.name << ": the modal stays on mods";
        // Closing the modal makes the next case prove that the drop itself opens it on the mods
        // tab; left open, "modal shown" would pass on the old state.
        with_ui(modal->get_context(), [&] { return modal->close(); });
        frames(2);
    }
}

} // namespace
} // namespace gallery
