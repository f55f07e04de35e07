// The prompt's variants as a table: texts, which buttons show, their labels
// and styles, the focused button, which action a press runs; a replaced
// prompt's cancel action; close_prompt while shown and while hidden; and an
// action that opens the next prompt.
#include "mavlenui/core_flows.h"
#include "mavlenui/elements/prompt.h"
#include "mavlenui/ui_startup.h"
#include "widget_fixture.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;

namespace {

// Fixture for the prompt's tests: the actions handed to the prompt append their names to one log,
// so a test can tell from its contents which action ran, how often and in what order.
class PromptTest : public widget_test::WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        // init_prompt runs with c closed. c is opened again afterwards, because the test bodies
        // run with it as the current context and one of them checks that it stays so.
        c.close();
        init_prompt();
        c.open();
    }
    PromptContext& p() { return get_prompt_context(); }
    // Display is not inherited: a button inside a hidden row or document keeps its own display
    // value, so every ancestor up to the root has to be looked at. The update comes first, or the
    // computed values could predate the latest property changes.
    bool displayed(Element* e) {
        context->Update();
        for (Rml::Element* r = e->get_rml_element(); r; r = r->GetParentNode())
            if (r->GetComputedValues().display() == Rml::Style::Display::None)
                return false;
        return true;
    }
    // Returns markup, not plain text, so a line break in the content shows up as a tag: "a\nb"
    // reads back as "a<br />b".
    std::string text(Element* e) { return e->get_rml_element()->GetInnerRML(); }
    std::string label(Button* b) { return text(b->get_label()); }
    // A press of a prompt button as the UI frame delivers it.
    void press(Button* b) { click(b); }
    std::vector<std::string> log;
    // The returned action copies the name but holds the fixture by pointer, so it must not run
    // after the test has ended.
    std::function<void()> logs(const std::string& name) {
        return [this, name] { log.push_back(name); };
    }
};

TEST_F(PromptTest, Variants) {
    struct Case {
        const char* name;
        std::function<void(PromptTest&)> open;
        const char* header;
        const char* content;
        bool row, confirm, cancel;
        const char* confirm_label;
        const char* cancel_label;
        ButtonStyle confirm_style, cancel_style;
        // Read only for cases with a cancel button; the notification's value has no effect.
        bool focus_cancel;
        bool press_confirm; // else cancel; neither for a notification
        // The whole log expected at the end of the case, so a second action running beside the
        // right one fails too.
        std::vector<std::string> pressed;
    } cases[] = {
        {"choice focused on cancel",
         [](PromptTest& t) {
             open_choice_prompt("Are you sure you want to quit?", "Any progress since your last save will be lost.",
                                "Quit", "Cancel", t.logs("quit"), t.logs("cancel"), ButtonStyle::Danger,
                                ButtonStyle::Tertiary, true);
         },
         "Are you sure you want to quit?", "Any progress since your last save will be lost.", true, true, true, "Quit",
         "Cancel", ButtonStyle::Danger, ButtonStyle::Tertiary, true, true, {"quit"}},
        {"choice focused on confirm",
         [](PromptTest& t) {
             open_choice_prompt("Overwrite Mods?", "a\nb", "Overwrite", "Cancel", t.logs("overwrite"),
                                t.logs("keep"), ButtonStyle::Success, ButtonStyle::Danger, false);
         },
         "Overwrite Mods?", "a<br />b", true, true, true, "Overwrite", "Cancel", ButtonStyle::Success,
         ButtonStyle::Danger, false, false, {"keep"}},
        {"info",
         [](PromptTest& t) { open_info_prompt("Error Installing Mods", "bad", "OK", t.logs("ok"), ButtonStyle::Tertiary); },
         "Error Installing Mods", "bad", true, false, true, nullptr, "OK", ButtonStyle::Success, ButtonStyle::Tertiary,
         true, false, {"ok"}},
        {"notification", [](PromptTest&) { open_notification_prompt("Installing Mods", "Please Wait"); },
         "Installing Mods", "Please Wait", false, false, false, nullptr, nullptr, ButtonStyle::Success,
         ButtonStyle::Danger, false, false, {}},
    };
    for (const Case& k : cases) {
        log.clear();
        k.open(*this);
        frame();
        EXPECT_TRUE(is_prompt_open()) << k.name;
        EXPECT_EQ(text(p().header), k.header) << k.name;
        EXPECT_EQ(text(p().content), k.content) << k.name;
        EXPECT_EQ(displayed(p().button_row), k.row) << k.name;
        EXPECT_EQ(displayed(p().confirm_button), k.confirm) << k.name;
        EXPECT_EQ(displayed(p().cancel_button), k.cancel) << k.name;
        // The info and notification cases have a null confirm_label, which must not reach the
        // string comparison.
        if (k.confirm) {
            EXPECT_EQ(label(p().confirm_button), k.confirm_label) << k.name;
            EXPECT_EQ(p().confirm_button->get_style(), k.confirm_style) << k.name;
        }
        // The cancel button tells prompts with buttons from the notification: an info prompt has
        // no confirm button, but its single button is the cancel button. Thus the info case is
        // pressed here and logs "ok".
        if (k.cancel) {
            EXPECT_EQ(label(p().cancel_button), k.cancel_label) << k.name;
            EXPECT_EQ(p().cancel_button->get_style(), k.cancel_style) << k.name;
            Button* expected_focus = k.focus_cancel ? p().cancel_button : p().confirm_button;
            EXPECT_EQ(focused_id(), expected_focus->get_id()) << k.name;
            // Accept presses the focused button: a stray accept never confirms a cancel-focused prompt.
            press(k.press_confirm ? p().confirm_button : p().cancel_button);
            EXPECT_EQ(log, k.pressed) << k.name;
            // A press hides the prompt as well as running the action; no close_prompt is needed.
            EXPECT_FALSE(is_prompt_open()) << k.name;
        } else {
            frame();
            EXPECT_TRUE(is_prompt_open()) << k.name << " stays until closed";
            // The notification was given no action, so closing it must cope with having nothing to
            // run and leave the log empty.
            close_prompt();
            EXPECT_FALSE(is_prompt_open()) << k.name;
            EXPECT_EQ(log, k.pressed) << k.name;
        }
        move_away();
    }
}

TEST_F(PromptTest, AcceptKeyPressesTheFocusedButton) {
    open_choice_prompt("h", "t", "Quit", "Cancel", logs("quit"), logs("cancel"), ButtonStyle::Danger,
                       ButtonStyle::Tertiary, true);
    frame();
    // Nothing is focused by hand: the last argument of the opening call put the focus on cancel,
    // so Return logs "cancel" and not "quit".
    key(Rml::Input::KI_RETURN);
    EXPECT_EQ(log, (std::vector<std::string>{"cancel"}));
    EXPECT_FALSE(is_prompt_open());
}

TEST_F(PromptTest, ReplacingAndClosing) {
    struct Case {
        const char* name;
        // The table's lambdas capture nothing and reach the log through the fixture passed in.
        std::function<void(PromptTest&)> steps;
        std::vector<std::string> expected;
        bool open_after;
    } cases[] = {
        {"close while hidden runs nothing", [](PromptTest&) { close_prompt(); }, {}, false},
        {"a notification replaces a choice: the choice counts as cancelled",
         [](PromptTest& t) {
             open_choice_prompt("h", "t", "Yes", "No", t.logs("yes"), t.logs("no"));
             open_notification_prompt("Installing Mods", "Please Wait");
         },
         {"no"}, true},
        {"close while shown runs the cancel action and keeps it",
         [](PromptTest& t) {
             open_choice_prompt("h", "t", "Yes", "No", t.logs("yes"), t.logs("no"));
             close_prompt();
             // The second call must not run the action again: the log holds one "no", not two.
             close_prompt(); // hidden now
         },
         {"no"}, false},
        {"an info prompt's action is its cancel action",
         [](PromptTest& t) {
             open_info_prompt("h", "t", "OK", t.logs("ok"));
             close_prompt();
         },
         {"ok"}, false},
        {"a hidden prompt's cancel action is dropped when the next opens",
         [](PromptTest& t) {
             open_choice_prompt("h", "t", "Yes", "No", t.logs("yes"), t.logs("no"));
             // The press hides the prompt without running "no". Opening the info prompt must then
             // not count the hidden one as replaced, so the log stays at "yes".
             t.press(get_prompt_context().confirm_button);
             open_info_prompt("h2", "t2", "OK", t.logs("ok"));
         },
         {"yes"}, true},
        {"a replaced prompt's cancel action may open the next prompt",
         [](PromptTest& t) {
             // This action runs inside the call that opens the notification. The info prompt it
             // opens has to end up as the one shown: if the notification replaced it in turn, "ok"
             // would be logged after "no".
             open_choice_prompt("h", "t", "Yes", "No", t.logs("yes"), [&t] {
                 t.log.push_back("no");
                 open_info_prompt("Opened from the action", "", "OK", t.logs("ok"));
             });
             open_notification_prompt("n", "");
         },
         {"no"}, true},
        {"a button's action may open the next prompt",
         [](PromptTest& t) {
             // The press must not hide the prompt that its own action has just opened, so the
             // hiding has to be over before the action runs.
             open_choice_prompt("h", "t", "Yes", "No", [&t] {
                 t.log.push_back("yes");
                 open_info_prompt("Next", "", "OK", t.logs("ok"));
             }, t.logs("no"));
             t.frame();
             t.press(get_prompt_context().confirm_button);
         },
         {"yes"}, true},
    };
    for (const Case& k : cases) {
        log.clear();
        k.steps(*this);
        frame();
        EXPECT_EQ(log, k.expected) << k.name;
        EXPECT_EQ(is_prompt_open(), k.open_after) << k.name;
        if (is_prompt_open()) {
            // Whatever is shown is the last prompt opened, in the one window.
            EXPECT_EQ(std::count_if(get_ui_state()->shown.begin(), get_ui_state()->shown.end(),
                                    [&](const ShownContext& s) { return s.context == p().context; }),
                      1)
                << k.name;
            // Hide without running anything: empty the cancel action first.
            {
                // The inner block releases the mutex before close_prompt is called.
                std::lock_guard lock(p().mutex);
                p().cancel_action = nullptr;
            }
            close_prompt();
        }
        move_away();
    }
}

TEST_F(PromptTest, OpenedFromAnotherContextReopensIt) {
    // c is open on this thread, as in widget code inside the frame.
    open_choice_prompt("h", "t", "Yes", "No", logs("yes"), logs("no"));
    // Opening the prompt must hand the caller's context back as the current one, and closing it
    // below must do the same.
    EXPECT_EQ(get_current_context(), c);
    close_prompt();
    EXPECT_EQ(get_current_context(), c);
    EXPECT_TRUE(is_prompt_open() == false);
}

TEST_F(PromptTest, InstalledIntoStartUpAndTheCoreFlows) {
    StartupServices startup;
    CoreFlowServices flows;
    // The installation fills both structs. The test's own quit and is_game_started are added to
    // the same flows afterwards, and only then are the services set.
    install_prompt(startup, flows);
    // Only the hook's presence is checked, since SetUp has already initialised the prompt.
    ASSERT_TRUE(startup.init_prompt);
    flows.quit = [this] { log.push_back("quit"); };
    flows.is_game_started = [] { return true; };
    set_core_flow_services(flows);
    open_quit_game_prompt();
    frame();
    EXPECT_EQ(text(p().header), "Are you sure you want to quit?");
    EXPECT_EQ(label(p().confirm_button), "Quit");
    EXPECT_EQ(p().confirm_button->get_style(), ButtonStyle::Danger);
    EXPECT_EQ(p().cancel_button->get_style(), ButtonStyle::Tertiary);
    EXPECT_EQ(focused_id(), p().cancel_button->get_id());
    press(p().confirm_button);
    EXPECT_EQ(log, (std::vector<std::string>{"quit"}));
    // The quit action points at this fixture, so the services are emptied before it goes away.
    set_core_flow_services({});
}

} // namespace
