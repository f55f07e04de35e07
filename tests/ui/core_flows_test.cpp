// The quit prompt and the drop flow against recording stand-ins of the prompt
// widget, the configuration modal, the installer and the runtime: texts,
// styles, focus and the order of the calls.
#include "mavlenui/core_flows.h"
#include "mavlenui/ui_frontend.h"

#include <gtest/gtest.h>

#include <map>

using namespace mavlenui;
namespace fs = std::filesystem;

namespace {

mavlen::Version v(int major, int minor, int patch) {
    mavlen::Version r;
    r.major = major;
    r.minor = minor;
    r.patch = patch;
    return r;
}

class CoreFlowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreFlowServices s;
        // Logs header, text, then each button with its style number, then the focus number. The
        // enums are written as numbers, so reordering their values changes the expected strings.
        // The callbacks are stored as given, which lets a test see that one was left empty.
        s.open_choice_prompt = [this](const std::string& h, const std::string& t, const std::string& c,
                                      const std::string& x, std::function<void()> ca, std::function<void()> xa,
                                      PromptStyle cs, PromptStyle xs, PromptFocus f) {
            log.push_back("choice:" + h + "|" + t + "|" + c + "/" + std::to_string(int(cs)) + "|" + x + "/" +
                          std::to_string(int(xs)) + "|focus " + std::to_string(int(f)));
            confirm = std::move(ca);
            cancel = std::move(xa);
        };
        s.open_info_prompt = [this](const std::string& h, const std::string& t, const std::string& b,
                                    std::function<void()> a, PromptStyle st) {
            // The "|action" ending appears only when a callback was passed, so an expected line
            // without it also states that there is none.
            log.push_back("info:" + h + "|" + t + "|" + b + "/" + std::to_string(int(st)) + (a ? "|action" : ""));
        };
        s.open_notification_prompt = [this](const std::string& h, const std::string& t) {
            log.push_back("notify:" + h + "|" + t);
        };
        s.close_prompt = [this] { log.push_back("close_prompt"); };
        s.set_modal_tab = [this](const std::string& tab) { log.push_back("tab:" + tab); };
        s.open_modal = [this] { log.push_back("open_modal"); };
        s.start_mod_installation = [this](const std::list<fs::path>& paths, ModInstallPlan& plan) {
            std::string line = "start";
            for (const auto& p : paths)
                line += " " + p.string();
            log.push_back(line);
            // The result is whatever the test put in staged; the dropped paths are only logged and
            // have no influence on it.
            plan = staged;
        };
        s.finish_mod_installation = [this](const ModInstallPlan& plan, std::vector<std::string>& errors) {
            log.push_back("finish " + std::to_string(plan.items.size()));
            // Replaces the caller's list, which by default means an empty one and so a finish
            // without errors.
            errors = finish_errors;
        };
        s.cancel_mod_installation = [this](const ModInstallPlan& plan, std::vector<std::string>&) {
            log.push_back("cancel " + std::to_string(plan.items.size()));
        };
        s.update_mod_list = [this](bool b) { log.push_back(std::string("update_mod_list ") + (b ? "true" : "false")); };
        // This answer and the one from get_mod_details are not logged, so the expected sequences
        // say nothing about when or how often they are asked.
        s.is_game_started = [this] { return game_started; };
        s.quit = [this] { log.push_back("quit"); };
        s.get_mod_id_from_filename = [this](const std::string& f) {
            log.push_back("id_of " + f);
            auto it = installed_ids.find(f);
            // An unknown file gives an empty id, for which get_mod_details then finds nothing. The
            // orphan row in the overwrite test relies on this.
            return it == installed_ids.end() ? std::string() : it->second;
        };
        s.get_mod_details = [this](const std::string& id) -> std::optional<mavlen::mods::ModDetails> {
            auto it = installed.find(id);
            if (it == installed.end())
                return std::nullopt;
            return it->second;
        };
        s.close_mods = [this] { log.push_back("close_mods"); };
        set_core_flow_services(std::move(s));
    }
    // The lambdas hold a pointer to this fixture, so they must be replaced before it is destroyed.
    void TearDown() override { set_core_flow_services({}); }

    // Fills both maps because the flow looks up in two steps: file name to mod id, then id to the
    // installed name and version.
    void install(const std::string& file, const std::string& id, const std::string& name, mavlen::Version version) {
        installed_ids[file] = id;
        mavlen::mods::ModDetails d;
        d.mod_id = id;
        d.display_name = name;
        d.version = version;
        installed[id] = d;
    }
    ModInstallItem item(const std::string& id, const std::string& name, mavlen::Version version,
                        const std::string& path, bool overwrites) {
        ModInstallItem i;
        i.mod_id = id;
        i.display_name = name;
        i.version = version;
        i.path = path;
        i.overwrites = overwrites;
        return i;
    }
    // Clears the log but not the stored callbacks, so confirm and cancel keep the values of the
    // last choice prompt.
    std::vector<std::string> drop(const std::list<fs::path>& paths) {
        log.clear();
        drop_files(paths);
        return log;
    }

    using V = std::vector<std::string>;
    V log;
    bool game_started = false;
    ModInstallPlan staged;
    std::vector<std::string> finish_errors;
    std::map<std::string, std::string> installed_ids;
    std::map<std::string, mavlen::mods::ModDetails> installed;
    std::function<void()> confirm, cancel;
    // The calls that start an accepted drop, before the installer is asked to do anything.
    const V opening{"tab:mods", "open_modal", "notify:Installing Mods|Please Wait"};
};

TEST_F(CoreFlowsTest, QuitPromptFocusesCancel) {
    open_quit_game_prompt();
    ASSERT_EQ(log, (V{"choice:Are you sure you want to quit?|Any progress since your last save will be lost.|"
                      "Quit/5|Cancel/2|focus 1"}));
    EXPECT_FALSE(cancel) << "Cancel does nothing but close";
    ASSERT_TRUE(confirm);
    confirm();
    EXPECT_EQ(log.back(), "quit");
}

// With nothing to overwrite there is no question and no close_mods: the plan is finished as soon
// as the waiting notice is gone.
TEST_F(CoreFlowsTest, NewModInstallsAtOnce) {
    staged.items = {item("new.mod", "New Mod", v(1, 0, 0), "/mods/new.nmd", false)};
    V want = opening;
    want.insert(want.end(), {"start /drop/new.nmd", "close_prompt", "finish 1", "update_mod_list true"});
    EXPECT_EQ(drop({"/drop/new.nmd"}), want);
}

TEST_F(CoreFlowsTest, OverwriteLinesAndTheirAnswers) {
    install("same.nmd", "same.mod", "Same Name", v(1, 0, 0));
    install("renamed.nmd", "renamed.mod", "Old Name", v(1, 0, 0));
    // Only the three overwriting items are looked up and listed; "Fresh" is left out of the prompt
    // but still counts in "finish 4". An unchanged name is printed once with both versions, a
    // changed name gives old and new side by side, and an item whose installed mod is not found
    // shows "?" and 0.0.0 as its old state.
    staged.items = {
        item("same.mod", "Same Name", v(1, 1, 0), "C:\\mods\\same.nmd", true), // backslash paths name the file too
        item("fresh.mod", "Fresh", v(3, 0, 0), "/mods/fresh.nmd", false),
        item("renamed.mod", "New Name", v(2, 0, 0), "/mods/renamed.nmd", true),
        item("orphan.mod", "Orphan", v(1, 2, 3), "/mods/orphan.nmd", true),
    };
    V want = opening;
    want.insert(want.end(), {"start /a /b", "close_prompt", "id_of same.nmd", "id_of renamed.nmd", "id_of orphan.nmd",
                             "choice:Overwrite Mods?|Same Name (1.0.0 -> 1.1.0)\nOld Name (1.0.0) -> New Name (2.0.0)\n"
                             "? (0.0.0) -> Orphan (1.2.3)|Overwrite/3|Cancel/5|focus 1"});
    EXPECT_EQ(drop({"/a", "/b"}), want);

    ASSERT_TRUE(confirm && cancel);
    log.clear();
    cancel();
    EXPECT_EQ(log, V{"cancel 4"}) << "Cancel leaves the installed mods alone";
    log.clear();
    confirm();
    // The mods are closed before the plan is finished, an order that must hold when files of
    // installed mods are replaced.
    EXPECT_EQ(log, (V{"close_mods", "finish 4", "update_mod_list true"}));
}

// What finishing could not put in place is shown after the list is rebuilt,
// whether or not the plan overwrote anything.
TEST_F(CoreFlowsTest, FinishingErrorsAreShown) {
    finish_errors = {"Unable to rename a.nmd.", "Unable to rename b.so."};
    // The messages are joined with line breaks into one prompt, not shown one by one.
    const std::string shown = "info:Error Installing Mods|Unable to rename a.nmd.\nUnable to rename b.so.|OK/2";
    staged.items = {item("a", "A", v(1, 0, 0), "/mods/a.nmd", false)};
    V want = opening;
    want.insert(want.end(), {"start /a", "close_prompt", "finish 1", "update_mod_list true", shown});
    EXPECT_EQ(drop({"/a"}), want);

    install("a.nmd", "a", "A", v(1, 0, 0));
    // The same plan now stops at the overwrite prompt. The first drop never opened one, so the
    // confirm checked below can only come from this second drop.
    staged.items[0].overwrites = true;
    drop({"/a"});
    ASSERT_TRUE(confirm);
    log.clear();
    confirm();
    EXPECT_EQ(log, (V{"close_mods", "finish 1", "update_mod_list true", shown}));
}

TEST_F(CoreFlowsTest, InstallerErrorsCancelEverything) {
    staged.errors = {"bad.zip is not a mod", "other.nmd is damaged"};
    // A good item that would overwrite stands next to the errors. The expected log has no lookup
    // and no question for it: one error is enough to cancel the whole plan.
    staged.items = {item("ok.mod", "Ok", v(1, 0, 0), "/mods/ok.nmd", true)};
    V want = opening;
    want.insert(want.end(), {"start /x", "close_prompt",
                             "info:Error Installing Mods|bad.zip is not a mod\nother.nmd is damaged|OK/2", "cancel 1"});
    EXPECT_EQ(drop({"/x"}), want);
}

TEST_F(CoreFlowsTest, DropsWhileTheGameRunsAreIgnored) {
    game_started = true;
    staged.items = {item("new.mod", "New", v(1, 0, 0), "/mods/new.nmd", false)};
    // The log is empty, so the check for a running game comes before the modal is opened.
    EXPECT_EQ(drop({"/drop/new.nmd"}), V{});
}

TEST_F(CoreFlowsTest, InputFrontendForwardsTheWindowEvents) {
    UIFrontend frontend;
    EXPECT_FALSE(frontend.is_context_capturing_input()) << "no UI state: nothing shown";
    log.clear();
    frontend.drop_files({u"/drop/m\u00f6d.nmd", u"/drop/pack.zip"});
    ASSERT_GE(log.size(), 4u);
    // Entry 3 follows the three opening calls at 0 to 2. The literal is split after \xb6 because
    // the next letter, d, is a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(log[3], "start /drop/m\xc3\xb6" "d.nmd /drop/pack.zip") << "UTF-16 paths arrive as UTF-8";
    log.clear();
    frontend.open_quit_game_prompt();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(log[0].rfind("choice:Are you sure you want to quit?", 0), 0u);
}

} // namespace
