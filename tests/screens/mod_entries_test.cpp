// The mod list's entries, spacers and the details panel on a laid-out page,
// under the UI clock the test steps.
#include "widget_fixture.h"

#include "mavlenui/screens/mod_entries.h"

#include <gtest/gtest.h>

using namespace mavlenui;

namespace {

class ModEntriesTest : public widget_test::WidgetTest {
protected:
    std::string text(Element* e) {
        // Runs a frame before reading, so callers can check a label right after setting it.
        frame();
        return e->get_rml_element()->GetInnerRML();
    }
    float local_float(Element* e, Rml::PropertyId id, float otherwise) {
        const Rml::Property* p = local(e, id);
        // An element without the property set on itself gives the caller's fallback. Height checks
        // pass -1, which no real height equals, so an absent property fails them.
        return p ? p->Get<float>() : otherwise;
    }
    mavlen::mods::ModDetails mod(std::vector<std::string> authors) {
        mavlen::mods::ModDetails d;
        d.mod_id = "m";
        d.display_name = "A Mod";
        d.description = "What it does.";
        // The suffix brings its own hyphen, which is why the version label reads "1.2.3-rc1".
        d.version = {1, 2, 3, "-rc1"};
        d.authors = std::move(authors);
        return d;
    }
};

// 1000 dp per second: 0 to 128 dp takes 128 ms of the clock, with the laid-out
// height following, and shrinking back the same way.
TEST_F(ModEntriesTest, SpacerGrowsAtAThousandDpPerSecond) {
    auto* s = c.create_element<ModEntrySpacer>(root);
    frame();
    s->set_target_height(128, true);
    // At 1000 dp per second one millisecond is one dp, so the expected height equals the elapsed
    // time until it reaches the target: 127 ms gives 127, and 200 ms still gives 128.
    struct Step { int64_t at_ms; float height; } steps[] = {{0, 0}, {16, 16}, {64, 64}, {127, 127}, {128, 128}, {200, 128}};
    const int64_t start = now_ms;
    for (const Step& step : steps) {
        now_ms = start + step.at_ms;
        frame();
        EXPECT_NEAR(s->get_current_height(), step.height, 0.02f) << step.at_ms << " ms";
        EXPECT_NEAR(local_float(s, Rml::PropertyId::Height, -1), step.height, 0.02f) << step.at_ms << " ms";
    }
    s->set_target_height(0, true);
    // Shrinking from 128, the first 100 ms leave 28. The next 100 ms would go to -72, so the
    // height must stop at exactly 0.
    now_ms += 100;
    frame();
    EXPECT_NEAR(s->get_current_height(), 28, 0.02f);
    now_ms += 100;
    frame();
    EXPECT_EQ(s->get_current_height(), 0);

    // Without animation the height is there at once and stays.
    s->set_target_height(128, false);
    // Read without a frame in between: the call itself has to set the property. The frame that
    // follows shows that no animation was left running.
    EXPECT_EQ(local_float(s, Rml::PropertyId::Height, -1), 128);
    now_ms += 5;
    frame();
    EXPECT_EQ(s->get_current_height(), 128);
    // Less than 0.01 dp away snaps.
    s->set_target_height(128.005f, true);
    EXPECT_EQ(s->get_current_height(), 128.005f);
}

TEST_F(ModEntriesTest, PanelTextsLocksAndButtons) {
    auto* p = c.create_element<ModDetailsPanel>(root);
    int toggled = 0, configured = 0;
    p->set_mod_toggled_callback([&](bool) { toggled++; });
    p->set_mod_configure_pressed_callback([&] { configured++; });

    // The empty list matters here: the label ends at the colon, with no space after it.
    struct Authors { std::vector<std::string> names; const char* text; } authors[] = {
        {{}, "Authors:"}, {{"X"}, "Authors: X"}, {{"X", "Y"}, "Authors: X, Y"}, {{"A", "B", "C"}, "Authors: A, B, C"}};
    for (const Authors& a : authors) {
        p->set_mod_details(mod(a.names), "?/mods/m/thumb", true, true, false, true, 0);
        EXPECT_EQ(text(p->get_authors_label()), a.text);
    }
    EXPECT_EQ(text(p->get_title_label()), "A Mod");
    EXPECT_EQ(text(p->get_version_label()), "1.2.3-rc1");
    EXPECT_EQ(text(p->get_description_label()), "What it does.");
    EXPECT_EQ(p->get_thumbnail()->get_rml_element()->GetAttribute<Rml::String>("src", ""), "?/mods/m/thumb");
    EXPECT_EQ(toggled, 0) << "filling the panel never switches the mod";

    // The order of rows counts. Kind 9 has no text of its own and gets the fallback; the last row
    // hides the label, so it still shows the fallback from the row before and not the text for
    // kind 0.
    struct Lock { bool locked; int kind; const char* text; bool shown; } locks[] = {
        {true, 0, "A currently enabled mod requires this mod", true},
        {true, 1, "This mod has already been integrated into the game", true},
        {true, 2, "This version of the mod is known to cause issues. Please update it", true},
        {true, 3, "This mod is known to cause issues. Please uninstall it", true},
        {true, 9, "Reason is unknown", true},
        {false, 0, "Reason is unknown", false}, // hidden, keeps its last text
    };
    for (const Lock& l : locks) {
        // The flags after the thumbnail set, in order, whether the toggle is checked, whether it
        // can be used, whether its label shows, and whether Configure can be used. A locked mod
        // stays checked, since locking doesn't switch it off.
        p->set_mod_details(mod({}), "", true, !l.locked, l.locked, false, l.kind);
        EXPECT_EQ(text(p->get_toggle_label()), l.text) << l.kind;
        EXPECT_EQ(p->get_toggle_label()->get_rml_element()->IsVisible(), l.shown) << l.kind;
        EXPECT_EQ(p->get_enable_toggle()->is_enabled(), !l.locked);
        EXPECT_TRUE(p->get_enable_toggle()->is_checked());
    }
    EXPECT_FALSE(p->get_configure_button()->is_enabled());
    click(p->get_configure_button());
    EXPECT_EQ(configured, 0) << "a disabled Configure ignores the user";

    p->set_mod_details(mod({}), "", false, true, false, true, 0);
    EXPECT_FALSE(p->get_enable_toggle()->is_checked());
    click(p->get_enable_toggle());
    EXPECT_EQ(toggled, 1);
    click(p->get_configure_button());
    EXPECT_EQ(configured, 1);
    // Disabling the toggle on its own must be enough to stop clicks, without filling the panel
    // again: the count stays at 1.
    p->disable_toggle();
    click(p->get_enable_toggle());
    EXPECT_EQ(toggled, 1);
}

TEST_F(ModEntriesTest, EntryReportsSelectionBeforeItsFocusLookAndDims) {
    auto* a = c.create_element<ModEntryButton>(root, 0);
    auto* b = c.create_element<ModEntryButton>(root, 1);
    std::vector<std::string> log;
    // Each callback notes the entry's index and whether that entry has its focus look at the
    // moment of the call, which makes the order of report and restyling visible in the log.
    for (ModEntryButton* e : {a, b})
        e->set_mod_selected_callback([&log, e](uint32_t index) {
            log.push_back(std::to_string(index) + (e->get_view()->is_style_enabled("focus") ? " focused" : " plain"));
        });
    mavlen::mods::ModDetails d = mod({});
    d.short_description = "Short.";
    a->set_mod_details(d);
    EXPECT_EQ(text(a->get_view()->get_name_label()), "A Mod");
    EXPECT_EQ(text(a->get_view()->get_description_label()), "Short.");
    focus(a);
    focus(b);
    // Entry 0 is reported first while its look is still off and once more while it is on; entry 1
    // is reported before its own look is set. A callback therefore can't rely on the style to tell
    // which entry is being selected.
    EXPECT_EQ(log, (std::vector<std::string>{"0 plain", "0 focused", "1 plain"}));
    EXPECT_TRUE(b->get_view()->is_style_enabled("focus"));
    EXPECT_FALSE(a->get_view()->is_style_enabled("focus"));

    a->set_mod_enabled(false);
    EXPECT_EQ(local_float(a->get_view(), Rml::PropertyId::Opacity, 1), 0.5f);
    a->set_mod_enabled(true);
    // The fallback is 1 as well, so this holds whether enabling sets full opacity or removes the
    // property.
    EXPECT_EQ(local_float(a->get_view(), Rml::PropertyId::Opacity, 1), 1.0f);
    a->set_selected(true);
    EXPECT_TRUE(a->get_view()->is_style_enabled("checked"));
    EXPECT_TRUE(a->is_primary_focus());
    // The callbacks hold a reference to log, which is gone when the test body returns while the
    // entries are still there, so they must be dropped first.
    for (ModEntryButton* e : {a, b})
        e->set_mod_selected_callback({}); // teardown moves the focus too
}

} // namespace
