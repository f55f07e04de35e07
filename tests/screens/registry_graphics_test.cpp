// The tab registry's misuse messages, the first start's files read back by
// Python's json, and the graphics tab: the settings handed to the renderer
// after load and Apply, the downsampling notes, anti-aliasing support, the
// refresh rate, full screen and the stored downsampling value.
#include "screens_fixture.h"

#include "mavlenui/core_flows.h"
#include "osmantle/renderer.h"

#include <functional>
#include <stdexcept>

using namespace mavlenui;
using mavlen::config::OptionValue;
using nlohmann::json;
using screens_test::ScreensTest;

namespace {

// Gives back the error's text as a copy, since the exception is gone after the handler. A call
// that throws nothing yields "(no error)", so in a table it shows as a plain mismatch. Other
// exception types pass through and fail the test.
std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

class RegistryTest : public ScreensTest {};

// Each row starts from a reset registry with the tabs created but nothing loaded, and before takes
// it on from there. The last three rows reset it again to get rid of the tabs.
TEST_F(RegistryTest, MisuseMessagesAsATable) {
    const std::string no_modal = "Config modal has not been initialized.";
    struct Case {
        const char* what;
        // Kept apart from call because only the error of call is compared. An exception thrown in
        // here would end the whole test.
        std::function<void()> before; // brings the registry to the state
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {"init_modal before finalize", [] {}, [] { config::init_modal(); },
         "Configurations have not been loaded. Call mavlenui::config::finalize() first."},
        {"second finalize", [] { config::finalize(); }, [] { config::finalize(); },
         "Configurations have already been loaded."},
        {"second init_modal", [] { config::finalize(); config::init_modal(); }, [] { config::init_modal(); },
         "Config modal has already been initialized."},
        {"set_modal_tab before the modal", [] {}, [] { config::set_modal_tab("general"); },
         "No tab with ID 'general' has been added to the config modal."},
        {"set_tab_enabled, unknown id, before the modal", [] {}, [] { config::set_tab_enabled("Mods", false); },
         "No tab with ID 'Mods' has been added to the config modal."},
        {"open_modal before the modal", [] {}, [] { config::open_modal(); }, no_modal},
        {"close_modal before the modal", [] {}, [] { config::close_modal(); }, no_modal},
        {"get_modal before the modal", [] {}, [] { config::get_modal(); }, no_modal},
        {"modal context before the modal", [] {}, [] { config::get_modal_context_id(); }, no_modal},
        {"get_config of an unknown id", [] {}, [] { config::get_config("nope"); },
         "Could not find config with ID 'nope'."},
        {"get_tab_config of an unknown id", [] {}, [] { config::get_tab_config(""); },
         "No config with ID '' has been added to the config modal."},
        {"general getters before the tab", [] { config::reset_registry_for_test(); },
         [] { config::get_joystick_deadzone(); },
         "General config has not been created yet. Call create_general_tab() first."},
        {"sound getters before the tab", [] { config::reset_registry_for_test(); }, [] { config::get_main_volume(); },
         "sound config has not been created yet. Call create_sound_tab() first."},
        {"graphics before the tab", [] { config::reset_registry_for_test(); }, [] { config::get_graphics_config(); },
         "Graphics config has not been created yet. Call create_graphics_tab() first."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        config::reset_registry_for_test();
        // No context may be left open from the fixture or an earlier row when a row begins. The
        // same call at the end clears up after a row whose call stopped halfway.
        try_close_current_context();
        create_tabs();
        k.before();
        EXPECT_EQ(message_of(k.call), k.message);
        try_close_current_context();
    }
    // Opens the fixture's context again, which the loop closed, so the test ends in the state it
    // began in.
    c.open();
}

TEST_F(RegistryTest, SecondFinalizeLoadsNothingAndAfterTheModalUnknownIdsAreIgnored) {
    create_tabs();
    config::finalize();
    // Written after the first load with a value unlike the default. Had the second finalize read
    // it before throwing, the volume would be 10 and not 100.
    screens_test::write_file(folder / "sound.json", R"({"main_volume": 10})");
    EXPECT_THROW(config::finalize(), std::runtime_error);
    EXPECT_EQ(config::get_main_volume(), 100.0);
    try_close_current_context();
    config::init_modal();
    // The table above shows the same calls throwing for an unknown id before the modal exists.
    // After init_modal they do nothing.
    EXPECT_NO_THROW(config::set_tab_enabled("nothing", false));
    EXPECT_NO_THROW(config::set_modal_tab("nothing"));
    c.open();
}

// Two tabs share an id on purpose. Looking up, and disabling by id, must both stop at the first,
// so record 0 is disabled and record 1 is not.
TEST_F(RegistryTest, DuplicateIdsActOnTheFirstAndDisabledTabsReachTheModal) {
    mavlen::config::Config& first = config::create_config_tab("First", "dup", false);
    first.add_percent_option("v", "V", "", 1);
    mavlen::config::Config& second = config::create_config_tab("Second", "dup", false);
    second.add_percent_option("v", "V", "", 2);
    create_tabs();
    // Compares addresses, not contents, and relies on the reference staying valid while
    // create_tabs adds more tabs.
    EXPECT_EQ(&config::get_config("dup"), &first);
    config::set_tab_enabled("dup", false);
    config::set_tab_enabled("mods", false);
    const auto& records = config::get_tab_records();
    // Seven are the two made here and five from create_tabs, with "mods" as the last, at index 6.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_TRUE(records[0].disabled);
    EXPECT_FALSE(records[1].disabled);
    EXPECT_TRUE(records[6].disabled);
    config::finalize();
    try_close_current_context();
    config::init_modal();
    c.open();
    // The tabs were disabled before there was a modal, so this checks that init_modal carries the
    // stored state over in the same order.
    const auto& tabs = config::get_modal()->get_tab_set()->get_tabs();
    ASSERT_EQ(tabs.size(), 7u);
    std::vector<bool> enabled;
    for (Tab* t : tabs)
        enabled.push_back(t->is_enabled());
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, true, true, true, true, false}));
}

// Starts without any settings files, so what is read back comes from the defaults alone.
TEST_F(RegistryTest, FirstStartWritesEveryFileWithItsDefaults) {
    create_tabs();
    config::finalize();
    const json general = screens_test::python_json(folder / "general.json");
    // The comparison ignores the order of members and takes numbers by value, so 25 and 25.0 are
    // equal here. Enum options are stored by name, except ds_option, which is stored as a number.
    EXPECT_EQ(general, json::parse(R"({"debug_mode": false, "rumble_strength": 25, "joystick_deadzone": 5,
                                       "background_input_mode": "On"})"));
    const json graphics = screens_test::python_json(folder / "graphics.json");
    EXPECT_EQ(graphics, json::parse(R"({"developer_mode": false, "res_option": "Auto", "ds_option": 0,
        "ar_option": "Expand", "wm_option": "Windowed", "rr_option": "Display", "rr_manual_value": 60,
        "msaa_option": "MSAA2X", "hr_option": "Clamp16x9", "api_option": "Auto", "hpfb_option": "Off"})"));
    EXPECT_EQ(screens_test::python_json(folder / "sound.json"), json::parse(R"({"main_volume": 100})"));
    // Only the shape is checked here, not the bindings inside.
    EXPECT_TRUE(screens_test::python_json(folder / "controls.json").is_object());
    // The getters of a fresh installation.
    EXPECT_EQ(config::get_rumble_strength(), 25);
    EXPECT_EQ(config::get_joystick_deadzone(), 5);
    EXPECT_TRUE(config::get_background_input_enabled());
    EXPECT_FALSE(config::get_debug_mode_enabled());
    EXPECT_EQ(config::get_main_volume(), 100);
    // Options this program lacks read as off instead of throwing into input.
    EXPECT_FALSE(config::has_gyro_sensitivity_option());
    EXPECT_FALSE(config::has_mouse_sensitivity_option());
    EXPECT_EQ(config::get_gyro_sensitivity(), 0.0);
    EXPECT_EQ(config::get_mouse_sensitivity(), 0.0);
}

// With all three flags set the optional rows appear too, and the schema's order is the order
// checked. debug_mode stays in the schema even though it is hidden.
TEST_F(RegistryTest, GeneralTabOrderWithEveryFlag) {
    mavlen::config::Config& g = config::create_general_tab({true, true, true}, "General");
    std::vector<std::string> ids;
    for (const auto& o : g.get_schema().options)
        ids.push_back(o.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"debug_mode", "rumble_strength", "gyro_sensitivity", "mouse_sensitivity",
                                             "joystick_deadzone", "background_input_mode"}));
    EXPECT_TRUE(g.get_option("debug_mode").hidden);
}

class GraphicsTest : public ScreensTest {
protected:
    // Flattens the settings into numbers so that one comparison covers them all. The expected
    // lists below follow this order, with the manual rate and the downsampling at the end, and not
    // the order of the file. A new field must be added here and in each list.
    static std::vector<int32_t> fields(const osmantle::renderer::GraphicsConfig& g) {
        return {int32_t(g.developer_mode), g.res_option, g.wm_option, g.hr_option, g.api_option, g.ar_option,
                g.msaa_option, g.rr_option, g.hpfb_option, g.rr_manual_value, g.ds_option};
    }
    // Looked up anew on each call, because a registry reset in the middle of a test replaces the
    // config and a kept reference would be left behind.
    mavlen::config::Config& graphics() { return config::get_graphics_config(); }
    // Gives the position the index-based calls need. An unknown id throws from at() instead of
    // giving a wrong row.
    size_t index_of(const std::string& id) { return graphics().get_schema().options_by_id.at(id); }
};

TEST_F(GraphicsTest, StoredDownsamplingAndTheSettingsHandedOnAfterLoad) {
    struct Case {
        const char* ds; // the file's member, or null for none
        // Numbers lose their fraction, so 2.9 gives 2, and true counts as 1. A negative number,
        // text, null, a list or no member gives 0.
        int32_t expected;
    } cases[] = {{"2", 2}, {"true", 1}, {"2.9", 2}, {"\"2x\"", 0}, {nullptr, 0}, {"-1", 0}, {"null", 0}, {"[4]", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ds ? k.ds : "(missing)");
        config::reset_registry_for_test();
        // The renderer's copy is cleared as well, or the values of the row before could pass for
        // those of this one.
        osmantle::renderer::set_graphics_config({});
        // Left without its closing brace, so the downsampling member can be added before the file
        // is written. The values differ from the defaults in each member, so a setting that was
        // not loaded shows. The rate of 59.9 arrives at the renderer as 59.
        std::string text = R"({"developer_mode": true, "res_option": "Original", "wm_option": "Fullscreen",
            "hr_option": "Expand", "api_option": "Vulkan", "ar_option": "Original", "msaa_option": "MSAA4X",
            "rr_option": "Manual", "hpfb_option": "On", "rr_manual_value": 59.9)";
        if (k.ds)
            text += std::string(", \"ds_option\": ") + k.ds;
        screens_test::write_file(folder / "graphics.json", text + "}");
        config::create_graphics_tab("Graphics");
        ASSERT_NO_THROW(config::finalize());
        // The rest of the file loads whatever the downsampling member holds.
        EXPECT_EQ(fields(osmantle::renderer::get_graphics_config()),
                  (std::vector<int32_t>{1, 0, 1, 2, 2, 0, 2, 2, 1, 59, k.expected}));
    }
}

TEST_F(GraphicsTest, PendingUntilApplyThenHandedOnAndWritten) {
    create_tabs();
    config::finalize();
    // In the order of fields(): resolution 2 is "Auto", output 0 "Windowed", refresh rate 1
    // "Display" and anti-aliasing 1 "MSAA2X", matching the file of a first start.
    const std::vector<int32_t> defaults = {0, 2, 0, 1, 0, 1, 1, 1, 2, 60, 0};
    EXPECT_EQ(fields(osmantle::renderer::get_graphics_config()), defaults);
    graphics().set_option_value("res_option", uint32_t(1));
    graphics().set_option_value("ds_option", uint32_t(4));
    graphics().set_option_value("ar_option", uint32_t(0));
    graphics().set_option_value("rr_option", uint32_t(2));
    graphics().set_option_value("rr_manual_value", 144.0);
    graphics().set_option_value("msaa_option", uint32_t(0));
    graphics().set_option_value("hr_option", uint32_t(2));
    EXPECT_TRUE(graphics().has_pending_changes());
    // The edits are held in the config only. Neither the renderer nor the file may see them before
    // the save below.
    EXPECT_EQ(fields(osmantle::renderer::get_graphics_config()), defaults);
    EXPECT_EQ(screens_test::python_json(folder / "graphics.json")["res_option"], "Auto");
    // Stands for Apply: it makes the pending values the saved ones, writes the file and hands the
    // settings to the renderer. The four settings not edited keep their defaults in the list that
    // follows.
    ASSERT_TRUE(config::save_config_reporting(graphics()));
    EXPECT_EQ(fields(osmantle::renderer::get_graphics_config()),
              (std::vector<int32_t>{0, 1, 0, 2, 0, 0, 0, 2, 2, 144, 4}));
    const json file = screens_test::python_json(folder / "graphics.json");
    EXPECT_EQ(file["res_option"], "Original2x");
    EXPECT_EQ(file["ar_option"], "Original");
    EXPECT_EQ(file["ds_option"], 4);
    // The file must hold a whole number without sign here and not a name, unlike res_option, which
    // is written as "Original2x".
    EXPECT_TRUE(file["ds_option"].is_number_unsigned());
    EXPECT_EQ(file["rr_manual_value"], 144);
}

TEST_F(GraphicsTest, DownsamplingNotesFollowPendingValues) {
    create_tabs();
    config::finalize();
    const size_t ds = index_of("ds_option");
    // The resolution starts at "Auto", so the option is disabled before any edit, and the note
    // gives the reason.
    EXPECT_EQ(graphics().get_enum_option_details(ds), "Downsampling is not available at auto resolution");
    EXPECT_TRUE(graphics().is_option_disabled(ds));
    struct Case {
        // The note multiplies the base height by the factor. Resolution 0 is 240p, so 4 gives
        // 960p, and resolution 1 is 480p, so 2 gives 960p too, while 4 is named 4K. Factor 0
        // leaves no note, and resolution 2 disables the option whatever the factor.
        uint32_t res, ds;
        const char* note;
    } cases[] = {
        {0, 2, "Rendered in 480p and scaled to 240p"}, {0, 4, "Rendered in 960p and scaled to 240p"},
        {0, 0, ""},
        {1, 2, "Rendered in 960p and scaled to 480p"}, {1, 4, "Rendered in 4K and scaled to 480p"},
        {1, 0, ""},
        {2, 4, "Downsampling is not available at auto resolution"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.res) + "/" + std::to_string(k.ds));
        // Both values are only set, not saved, so the note and the disabled state must come from
        // the pending values.
        graphics().set_option_value("res_option", k.res);
        graphics().set_option_value("ds_option", k.ds);
        EXPECT_EQ(graphics().get_enum_option_details(ds), k.note);
        EXPECT_EQ(graphics().is_option_disabled(ds), k.res == 2);
    }
    // Still pending: the saved values and the renderer did not move.
    EXPECT_EQ(std::get<uint32_t>(graphics().get_option_value("res_option")), 2u);
}

TEST_F(GraphicsTest, AntiAliasingSupportAsATable) {
    struct Case {
        bool positions;
        // The highest value offered, counted like the option's own values. A value is disabled
        // when it is above this: 1 leaves None and 2X, 0 leaves None alone, and 3 is the same as
        // 2, as there is nothing higher to offer.
        int32_t max;
        std::vector<bool> disabled; // None, 2X, 4X
        // Missing sample positions disable the option as a whole, while its single values stay as
        // max sets them. That is why the last row has no disabled value and still expects true.
        bool whole;
        const char* note;
    } cases[] = {
        {true, 3, {false, false, false}, false, ""},  {true, 2, {false, false, false}, false, ""},
        {true, 1, {false, false, true}, false, ""},   {true, 0, {false, true, true}, false, ""},
        {false, 2, {false, false, false}, true, "Not available (missing sample positions support)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.positions) + "/" + std::to_string(k.max));
        config::reset_registry_for_test();
        create_tabs();
        config::finalize();
        config::update_msaa_support(k.positions, k.max);
        // Handed to the UI frame: nothing changes before it runs.
        EXPECT_FALSE(graphics().is_option_disabled(index_of("msaa_option")));
        run_deferred_ui_tasks();
        const size_t i = index_of("msaa_option");
        std::vector<bool> disabled;
        for (uint32_t v = 0; v < 3; v++)
            disabled.push_back(graphics().is_enum_option_value_disabled(i, v));
        EXPECT_EQ(disabled, k.disabled);
        EXPECT_EQ(graphics().is_option_disabled(i), k.whole);
        EXPECT_EQ(graphics().get_enum_option_details(i), k.note);
        // The stored value stays MSAA2X and is still handed on.
        EXPECT_EQ(std::get<uint32_t>(graphics().get_option_value("msaa_option")), 1u);
        EXPECT_EQ(osmantle::renderer::get_graphics_config().msaa_option, 1);
    }
}

TEST_F(GraphicsTest, RefreshRateDescriptionsAndManualRow) {
    create_tabs();
    config::finalize();
    // Before a display has been reported, the text names 60hz.
    EXPECT_NE(graphics().get_option("rr_option").description.find("rate: 60hz"), std::string::npos);
    config::update_refresh_rate_descriptions(144);
    run_deferred_ui_tasks();
    // Both rows carry the same text, so an update has to reach the two of them.
    for (const char* id : {"rr_option", "rr_manual_value"})
        EXPECT_EQ(graphics().get_option(id).description, config::refresh_rate_description(144)) << id;
    EXPECT_NE(config::refresh_rate_description(144).find("Detected display refresh rate: 144hz"), std::string::npos);
    const size_t manual = index_of("rr_manual_value");
    // Mode 2 is "Manual", the only one that shows the row for the rate. The mode is not saved
    // here, so the row follows the pending value.
    for (uint32_t mode : {0u, 1u, 2u}) {
        graphics().set_option_value("rr_option", mode);
        EXPECT_EQ(graphics().is_option_hidden(manual), mode != 2) << mode;
    }
}

TEST_F(GraphicsTest, FullScreenTwiceKeepsOtherEditsPending) {
    create_tabs();
    config::finalize();
    // Leaves an unsaved edit in place, which the two toggles must neither save nor drop.
    graphics().set_option_value("res_option", uint32_t(0));
    for (uint32_t expected : {1u, 0u}) {
        // The switch is carried out in the deferred task, not in this call. It makes wm_option
        // alone the saved value and hands it to the renderer, so the resolution stays at 2 there
        // while 0 is still pending.
        config::toggle_fullscreen();
        run_deferred_ui_tasks();
        EXPECT_EQ(std::get<uint32_t>(graphics().get_option_value("wm_option")), expected);
        EXPECT_EQ(osmantle::renderer::get_graphics_config().wm_option, int32_t(expected));
        EXPECT_TRUE(graphics().has_pending_changes());
        EXPECT_EQ(std::get<uint32_t>(graphics().get_option_value("res_option")), 2u);
        EXPECT_EQ(std::get<uint32_t>(graphics().get_pending_option_value("res_option")), 0u);
        EXPECT_EQ(osmantle::renderer::get_graphics_config().res_option, 2);
    }
    // Not written until the next Apply.
    EXPECT_EQ(screens_test::python_json(folder / "graphics.json")["wm_option"], "Windowed");
}

TEST_F(GraphicsTest, AFailedWriteIsReported) {
    create_tabs();
    config::finalize();
    std::string reported;
    CoreFlowServices flows;
    // Takes the place of the prompt and keeps what the user would have read. It holds a reference
    // to a local, so the services must be cleared before the test returns.
    flows.open_info_prompt = [&](const std::string& header, const std::string& text, const std::string&,
                                 std::function<void()>, PromptStyle) { reported = header + ": " + text; };
    set_core_flow_services(flows);
    // The folder becomes a file: nothing can be written below it.
    std::filesystem::remove_all(folder);
    // A plain file where the folder was makes each write below that path fail, whatever rights the
    // user running the test has.
    screens_test::write_file(folder, "not a folder");
    EXPECT_FALSE(config::save_config_reporting(config::get_sound_config()));
    EXPECT_NE(reported.find("\"sound.json\""), std::string::npos) << reported;
    // Emptied so that the next check cannot pass on the first message.
    reported.clear();
    EXPECT_FALSE(config::save_controls_reporting());
    EXPECT_NE(reported.find("\"controls.json\""), std::string::npos) << reported;
    set_core_flow_services({});
    // Takes the file away again, since this path is meant to be a folder.
    std::filesystem::remove(folder);
}

} // namespace
