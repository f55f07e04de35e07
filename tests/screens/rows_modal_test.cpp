// The options page's rows against a Config, checked in the element tree, and
// the modal's unapplied-changes prompt on tab switch and close with the file
// read back by Python's json before and after.
#include "screens_fixture.h"

#include "mavlenui/elements/button.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/tabs.h"
#include "mavlenui/elements/text_input.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/launcher.h"
#include "mavlenui/screens/config_options.h"
#include "mavlenui/screens/mod_menu.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;
using mavlen::config::Config;
using mavlen::config::OptionValue;
using nlohmann::json;
using screens_test::ScreensTest;

namespace {

// Gives each test a Config with eight options, one for each kind of row plus some edge cases, and
// helpers that read the rendered rows back. The tests change the Config or click a widget, run
// frames, and then compare both sides.
class RowsTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        config = std::make_unique<Config>("Rows", "rows", confirm);
        // The choice values 3 and 7 differ from the positions 0 and 1, so a row that mixed up
        // value and position would be caught.
        config->add_enum_option("pick", "Pick", "Two values <b>apart</b>", {{3, "three", "Three"}, {7, "seven", "Seven"}}, 3);
        // The default 9 is none of the values 1, 2 and 5, which gives a radio with nothing
        // selected.
        config->add_enum_option("lonely", "Lonely", "", {{1, "one", "One"}, {2, "two", "Two"}, {5, "five", "Five"}}, 9);
        config->add_percent_option("volume", "Volume", "", 50);
        // The default has more digits than the row shows: 3.14159 is expected back as "3.14".
        config->add_number_option("scale", "Scale", "", 0, 10, 0.01, 2, false, 3.14159);
        config->add_number_option("bare", "", "", 0, 10, 1, 0, false, 4);
        config->add_string_option("text", "Text", "", "hello");
        config->add_bool_option("flag", "Flag", "", true);
        config->add_bool_option("gate", "Gate", "Hides lonely", false);
        // The row "lonely" is hidden while "gate" holds true. The gate starts false, so the row
        // starts out shown.
        config->add_option_hidden_dependency("lonely", "gate", std::vector<OptionValue>{OptionValue(true)});
    }
    // Runs two frames before returning, so callers see the tree after updates and not as first
    // constructed. The page gets the raw pointer of the current Config, so a test that swaps the
    // Config has to do so before this call.
    ConfigPageOptionsMenu* make_page(bool markup = true) {
        auto* page = c.create_element<ConfigPageOptionsMenu>(root, config.get(), markup);
        frame();
        frame();
        return page;
    }
    template <typename T>
    T* row(ConfigPageOptionsMenu* page, const std::string& id) {
        // The search goes by option id, not by position. The result is nullptr both for an unknown
        // id and for a row of another type than T; callers dereference it directly, so id and type
        // must match the options added in the test.
        for (ConfigOptionElement* r : page->get_option_elements())
            if (r->get_option_id() == id)
                return dynamic_cast<T*>(r);
        return nullptr;
    }
    std::vector<bool> checked(Radio* radio) {
        std::vector<bool> out;
        // Reads the style that marks a selected option, in display order, so the tests check what
        // the radio shows and not a stored index.
        for (RadioOption* o : radio->get_options())
            out.push_back(o->is_style_enabled("checked"));
        return out;
    }
    std::vector<bool> enabled(Radio* radio) {
        std::vector<bool> out;
        for (RadioOption* o : radio->get_options())
            out.push_back(o->is_enabled());
        return out;
    }
    bool displayed(Element* e) {
        // Computed values are refreshed by the context's update; without it this would read the
        // display from before the last change. Only the element's own display is looked at, not
        // that of its parents.
        context->Update();
        return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None;
    }
    // SetUp reads this while building the Config, so changing it in a test body has no effect. A
    // test that needs pending changes builds its own Config with true.
    bool confirm = false;
    std::unique_ptr<Config> config;
};

TEST_F(RowsTest, RowsShowTheConfigAndReportTheChoiceValue) {
    ConfigPageOptionsMenu* page = make_page();
    ASSERT_EQ(page->get_option_elements().size(), 8u);
    // The Config was made with confirm false, so the page has no footer to apply changes.
    EXPECT_EQ(page->get_apply_button(), nullptr);
    std::vector<std::string> kinds;
    for (ConfigOptionElement* r : page->get_option_elements())
        kinds.emplace_back(r->get_type_name());
    // The percent option "volume" gets the same row type as the plain numbers, hence three number
    // rows for two number options and one percent option.
    EXPECT_EQ(kinds, (std::vector<std::string>{"ConfigOptionEnum", "ConfigOptionEnum", "ConfigOptionNumber",
                                               "ConfigOptionNumber", "ConfigOptionNumber", "ConfigOptionString",
                                               "ConfigOptionBool", "ConfigOptionBool"}));
    auto* pick = row<ConfigOptionEnum>(page, "pick");
    EXPECT_EQ(checked(pick->get_radio()), (std::vector<bool>{true, false}));
    // A value matching no choice selects none.
    EXPECT_EQ(checked(row<ConfigOptionEnum>(page, "lonely")->get_radio()), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(text_of(row<ConfigOptionNumber>(page, "volume")->get_slider()->get_value_label()), "50%");
    EXPECT_EQ(text_of(row<ConfigOptionNumber>(page, "scale")->get_slider()->get_value_label()), "3.14");
    EXPECT_EQ(row<ConfigOptionString>(page, "text")->get_text_input()->get_text(), "hello");
    EXPECT_TRUE(row<ConfigOptionBool>(page, "flag")->get_toggle()->is_checked());
    // An empty name: an empty label and no top padding.
    auto* bare = row<ConfigOptionNumber>(page, "bare");
    EXPECT_EQ(text_of(bare->get_name_label()), "");
    context->Update();
    EXPECT_EQ(bare->get_rml_element()->GetComputedValues().padding_top().value, 0.f);
    // The named row serves as the control: a zero on the unnamed row would prove nothing if every
    // row had zero padding.
    EXPECT_GT(pick->get_rml_element()->GetComputedValues().padding_top().value, 0.f);

    // The second choice reports its value 7, not its position.
    click(pick->get_radio()->get_options()[1]);
    EXPECT_EQ(std::get<uint32_t>(config->get_option_value("pick")), 7u);
    // Hovering a row describes it, as markup on a tab's page.
    move_to(pick);
    frame();
    EXPECT_EQ(page->get_described_option_id(), "pick");
    EXPECT_EQ(text_of(page->get_description_element()), "Two values <b>apart</b>");
}

// Guards against a loop in which a Config change updates a widget and the widget reports that as a
// new choice. Callbacks count the changes before and after the frames that bring the rows up to
// date.
TEST_F(RowsTest, UpdatesNeverReportBack) {
    ConfigPageOptionsMenu* page = make_page();
    int changes = 0;
    // A second page's callback would see any report; count the Config's own.
    config->set_option_change_callback("pick", [&](OptionValue, OptionValue, auto) { changes++; });
    config->set_option_change_callback("volume", [&](OptionValue, OptionValue, auto) { changes++; });
    config->set_option_change_callback("text", [&](OptionValue, OptionValue, auto) { changes++; });
    config->set_option_change_callback("flag", [&](OptionValue, OptionValue, auto) { changes++; });
    // Each new value differs from its default (3 to 7, 50 to 75, "hello" to "bye", true to false),
    // so each call fires its callback once, which makes four.
    config->set_option_value_and_update("pick", uint32_t(7));
    config->set_option_value_and_update("volume", 75.0);
    config->set_option_value_and_update("text", std::string("bye"));
    config->set_option_value_and_update("flag", false);
    EXPECT_EQ(changes, 4); // the code's own sets
    frame();
    frame();
    EXPECT_EQ(changes, 4); // the rows' updates added none
    EXPECT_EQ(checked(row<ConfigOptionEnum>(page, "pick")->get_radio()), (std::vector<bool>{false, true}));
    EXPECT_EQ(row<ConfigOptionNumber>(page, "volume")->get_slider()->get_value(), 75.0);
    EXPECT_EQ(row<ConfigOptionString>(page, "text")->get_text_input()->get_text(), "bye");
    EXPECT_FALSE(row<ConfigOptionBool>(page, "flag")->get_toggle()->is_checked());
    // The frames must also have drained the queue of updates, or the same rows would be updated
    // again later.
    EXPECT_TRUE(config->option_updates.empty());
}

TEST_F(RowsTest, DisabledChoicesWholeOptionsAndHiddenRows) {
    ConfigPageOptionsMenu* page = make_page();
    auto* lonely = row<ConfigOptionEnum>(page, "lonely");
    // Each step works on the state the previous one left, so the order of the table matters. Value
    // 2 is the second choice, so disabling it gives {true, false, true}; that pattern must return
    // after the whole option was disabled and after the row was hidden.
    struct Step {
        const char* what;
        std::function<void(Config&)> change;
        std::vector<bool> enabled;
        bool shown;
    } steps[] = {
        {"one choice disabled", [](Config& k) { k.set_enum_option_value_disabled("lonely", 2, true); },
         {true, false, true}, true},
        {"the whole option disabled", [](Config& k) { k.set_option_disabled("lonely", true); },
         {false, false, false}, true},
        {"enabled again: the marked choice stays off", [](Config& k) { k.set_option_disabled("lonely", false); },
         {true, false, true}, true},
        {"hidden by the gate", [](Config& k) { k.set_option_value("gate", true); }, {false, false, false}, false},
        {"shown again: keeps the Config's disabled choice", [](Config& k) { k.set_option_value("gate", false); },
         {true, false, true}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(*config);
        frame();
        EXPECT_EQ(enabled(lonely->get_radio()), s.enabled);
        EXPECT_EQ(displayed(lonely), s.shown);
        // The row element itself goes off only when hidden. With the whole option disabled its
        // three choices are off while the row still counts as enabled.
        EXPECT_EQ(lonely->is_enabled(), s.shown);
    }
    // Whole numbers, strings and bools keep a disabled state on their widget.
    config->set_option_disabled("volume", true);
    config->set_option_disabled("text", true);
    config->set_option_disabled("flag", true);
    frame();
    EXPECT_FALSE(row<ConfigOptionNumber>(page, "volume")->get_slider()->is_enabled());
    EXPECT_FALSE(row<ConfigOptionString>(page, "text")->get_text_input()->is_enabled());
    EXPECT_FALSE(row<ConfigOptionBool>(page, "flag")->get_toggle()->is_enabled());
}

TEST_F(RowsTest, ApplyFooterFollowsPendingChanges) {
    // Replaces the Config from SetUp before a page points at it. With a single option, the saved
    // file can be compared as a whole.
    config = std::make_unique<Config>("Rows", "rows", true);
    config->add_enum_option("pick", "Pick", "", {{3, "three", "Three"}, {7, "seven", "Seven"}}, 3);
    ConfigPageOptionsMenu* page = make_page();
    Button* apply = page->get_apply_button();
    frame();
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->is_enabled());
    click(row<ConfigOptionEnum>(page, "pick")->get_radio()->get_options()[1]);
    EXPECT_TRUE(apply->is_enabled());
    // The click is only pending: the Config still answers 3, and the value becomes 7 once Apply is
    // clicked.
    EXPECT_EQ(std::get<uint32_t>(config->get_option_value("pick")), 3u);
    click(apply);
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_EQ(std::get<uint32_t>(config->get_option_value("pick")), 7u);
    // An enum is saved under its middle name, "seven", and not as the number 7 or the label
    // "Seven".
    EXPECT_EQ(screens_test::python_json(folder / "rows.json"), json::parse(R"({"pick": "seven"})"));
}

// Drives the whole modal through the config functions. Its helpers use get_modal(), so a test
// calls start_modal() first.
class ModalTest : public ScreensTest {
protected:
    void open_on(const std::string& tab) {
        // The tab is chosen before the modal opens. The frames are ui_frame() because that also
        // runs the deferred UI tasks, which a plain frame() leaves waiting.
        config::set_modal_tab(tab);
        config::open_modal();
        ui_frame();
        ui_frame();
    }
    // Positions follow create_tabs(): 0 General, 1 Graphics, 2 Controls, 3 Sound, 4 Mods.
    Tab* tab(int i) { return config::get_modal()->get_tab_set()->get_tabs()[size_t(i)]; }
    std::string prompt_header() { return text_of(get_prompt_context().header); }
};

TEST_F(ModalTest, UnappliedChangesOnTabSwitchAndClose) {
    // Crosses the two ways of leaving the tab with the two answers. Only the answer decides the
    // file: Apply writes "Original", Discard leaves "Auto".
    struct Case {
        const char* what;
        bool closing;
        bool apply;
        const char* file_after;
    } cases[] = {
        {"switch, Apply", false, true, "Original"},
        {"switch, Discard", false, false, "Auto"},
        {"close, Apply", true, true, "Original"},
        {"close, Discard", true, false, "Auto"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Registry, contexts and files outlive a loop pass, so each case rebuilds them. Otherwise
        // an "Original" saved by one case would be the starting value of the next.
        config::reset_registry_for_test();
        try_close_current_context();
        destroy_all_contexts();
        c = create_context();
        show_context(c);
        c.open();
        std::filesystem::remove(folder / "graphics.json");
        std::filesystem::remove(folder / "graphics.json.bak");
        start_modal();
        // start_modal() ends by opening the test's own context, which has to give way to the
        // modal's.
        try_close_current_context();
        config::get_modal_context_id().open();
        open_on("graphics");
        EXPECT_EQ(config::get_modal()->get_current_tab(), 1);
        // Value 0 is the choice saved as "Original". This tab waits for Apply, so the file still
        // holds "Auto" on the next line.
        config::get_graphics_config().set_option_value("res_option", uint32_t(0));
        EXPECT_EQ(screens_test::python_json(folder / "graphics.json")["res_option"], "Auto");
        if (k.closing) {
            // A false result means the close was held back by the prompt, not that it failed for
            // good; the modal stays open until the question is answered.
            EXPECT_FALSE(config::close_modal());
        } else {
            click(tab(0));
        }
        EXPECT_TRUE(is_prompt_open());
        EXPECT_EQ(prompt_header(), "Graphics options have unapplied changes.");
        // The modal's page and the tab set's selection are stored apart, so both are checked:
        // neither may move while the prompt is open.
        EXPECT_EQ(config::get_modal()->get_current_tab(), 1);
        EXPECT_EQ(config::get_modal()->get_tab_set()->get_selected_tab(), 1);
        PromptContext& p = get_prompt_context();
        click(k.apply ? p.confirm_button : p.cancel_button);
        ui_frame();
        EXPECT_FALSE(is_prompt_open());
        EXPECT_EQ(screens_test::python_json(folder / "graphics.json")["res_option"], k.file_after);
        EXPECT_FALSE(config::get_graphics_config().has_pending_changes());
        // After either answer the close goes through. A tab switch is not carried out by the
        // answer, as the next check shows: the modal stays on tab 1.
        EXPECT_EQ(config::get_modal()->get_is_open(), !k.closing);
        EXPECT_EQ(config::get_modal()->get_current_tab(), 1);
        try_close_current_context();
    }
    c.open();
}

TEST_F(ModalTest, LeavingATabThatAppliesAtOnceWritesItAndQuitWritesToo) {
    start_modal();
    try_close_current_context();
    config::get_modal_context_id().open();
    open_on("sound");
    config::get_sound_config().set_option_value("main_volume", 50.0);
    // The Config has the new volume, but the file keeps 100 until the tab is left. No prompt is
    // involved on this tab.
    EXPECT_EQ(screens_test::python_json(folder / "sound.json")["main_volume"], 100);
    click(tab(0));
    ui_frame();
    EXPECT_EQ(screens_test::python_json(folder / "sound.json")["main_volume"], 50);
    // With the modal open, quitting first writes what applies at once.
    config::get_general_config().set_option_value("joystick_deadzone", 12.0);
    mavleninput::set_input_binding(mavleninput::get_sp_controller_profile(), mavleninput::A, 0, {3, 2});
    config::save_before_quit();
    EXPECT_EQ(screens_test::python_json(folder / "general.json")["joystick_deadzone"], 12);
    // The binding is searched for in the dumped text, so the check does not depend on where the
    // input is nested. An unreadable file comes back as a discarded value, which contains no "A".
    const json controls = screens_test::python_json(folder / "controls.json");
    EXPECT_NE(controls.dump().find("\"A\""), std::string::npos) << controls.dump();
    EXPECT_NE(controls.dump(), "null");
    try_close_current_context();
    c.open();
}

// The element of a type under a root, depth first, or nullptr.
Element* find_type(Element* e, std::string_view type) {
    // The element itself is tested before its children, so the root can be the match. Callers cast
    // the result by this type name alone.
    if (e->get_type_name() == type) return e;
    for (Element* child : e->get_children())
        if (Element* found = find_type(child, type)) return found;
    return nullptr;
}

TEST_F(ModalTest, TheModsTabHoldsTheModMenuListingTheGamesMods) {
    update_game_mod_id("dh64");
    // The service lambda captures both lists by reference: the test changes "mods" to alter what
    // the menu is told, and "asked" records the game id of each query.
    std::vector<std::string> mods;
    std::vector<std::string> asked;
    ModMenuServices s;
    s.is_game_started = [] { return false; };
    s.scan_mods = [] {};
    s.get_all_mod_details = [&](const std::string& game) {
        asked.push_back(game);
        std::vector<mavlen::mods::ModDetails> out;
        for (const std::string& id : mods) {
            mavlen::mods::ModDetails d;
            d.mod_id = id;
            d.display_name = "Mod " + id;
            d.version = {1, 0, 0, ""};
            out.push_back(d);
        }
        return out;
    };
    s.get_mod_thumbnail = [](const std::string&) { return std::vector<std::uint8_t>{}; };
    s.is_mod_enabled = [](const std::string&) { return true; };
    s.is_mod_auto_enabled = [](const std::string&) { return false; };
    s.get_mod_compatibility_issue_kind = [](const std::string&) { return 0; };
    s.has_mod_compatibility_issue = [](const std::string&, const mavlen::Version&) { return false; };
    s.count_config_options = [](const std::string&) { return std::size_t(0); };
    // The services go in before the modal is built, so the menu finds them when its tab is opened.
    set_mod_menu_services(s);
    start_modal();
    try_close_current_context();
    config::get_modal_context_id().open();
    // Building the modal does not create the menu; it appears once its tab is shown.
    EXPECT_EQ(find_type(config::get_modal()->get_body(), "ModMenu"), nullptr);
    // Without mods: the invitation.
    open_on("mods");
    EXPECT_EQ(config::get_modal()->get_current_tab(), 4);
    auto* menu = static_cast<ModMenu*>(find_type(config::get_modal()->get_body(), "ModMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(text_of(menu->get_empty_view()).find("You have no mods. Go get some!"), std::string::npos);
    // Opening the tab asks for the list exactly once, with the game id set at the start.
    EXPECT_EQ(asked, std::vector<std::string>{"dh64"});
    // A rescan asked from elsewhere reaches the menu on the tab.
    mods = {"A", "B"};
    update_mod_list(true);
    ui_frame();
    ASSERT_EQ(menu->get_entry_buttons().size(), 2u);
    EXPECT_EQ(text_of(menu->get_entry_buttons()[1]->get_view()->get_name_label()), "Mod B");
    // Another tab and back: a fresh menu, the only one updates reach.
    click(tab(3));
    ui_frame();
    // Leaving the tab takes the menu out of the tree, so the earlier pointer is no longer used and
    // the menu is looked up again below.
    EXPECT_EQ(find_type(config::get_modal()->get_body(), "ModMenu"), nullptr);
    click(tab(4));
    ui_frame();
    menu = static_cast<ModMenu*>(find_type(config::get_modal()->get_body(), "ModMenu"));
    ASSERT_NE(menu, nullptr);
    // The new menu fills itself on creation: no further update_mod_list() call is needed to get
    // the two entries.
    EXPECT_EQ(menu->get_entry_buttons().size(), 2u);
    config::close_modal();
    ui_frame();
    try_close_current_context();
    c.open();
    // The services hold references to this test's local lists, so they are replaced before those
    // lists go out of scope.
    set_mod_menu_services({});
    update_game_mod_id("");
}

} // namespace
