// The mod menu on a laid-out page over a small model of the runtime's mod
// order: the empty page, reordering by drag with the lit gap, the spacer
// heights while dragging, and what the game's start locks.
#include "widget_fixture.h"

#include "mavlenui/launcher.h"
#include "mavlenui/screens/mod_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace mavlenui;

namespace {

// Models the runtime with three members, order, enabled and log, which the service callbacks read
// and change, so a test can set the model up, act on the menu and compare what came through. The
// callbacks capture the fixture itself, so the services must be taken back before it goes. A
// change made straight to order or started does not reach the page by itself: a test asks for an
// update and runs a frame.
class ModMenuTest : public widget_test::WidgetTest {
protected:
    // The mod id and the services are in place before a test builds a menu, because the menu's
    // construction throws while the id is empty.
    void SetUp() override {
        WidgetTest::SetUp();
        update_game_mod_id("dh64");
        ModMenuServices s;
        s.is_game_started = [this] { return started; };
        s.scan_mods = [this] { log.push_back("scan"); };
        s.get_all_mod_details = [this](const std::string& game) {
            EXPECT_EQ(game, "dh64");
            std::vector<mavlen::mods::ModDetails> out;
            for (const std::string& id : order) {
                mavlen::mods::ModDetails d;
                d.mod_id = id;
                d.display_name = "Mod " + id;
                d.version = {1, 0, 0, ""};
                // B alone may be switched while the game runs, which is what tells it from C in
                // the test of the game's start.
                d.runtime_toggleable = id == "B";
                out.push_back(d);
            }
            return out;
        };
        s.get_mod_thumbnail = [](const std::string&) { return std::vector<std::uint8_t>{}; };
        s.is_mod_enabled = [this](const std::string& id) { return enabled.count(id) > 0; };
        s.is_mod_auto_enabled = [](const std::string&) { return false; };
        s.enable_mod = [this](const std::string& id, bool on) {
            if (on) enabled.insert(id);
            else enabled.erase(id);
        };
        // Erasing comes first, so index counts places in the list without the moved mod. From A B
        // C, A to 2 leaves B C and then inserts at min(2, 2), giving B C A. The clamp keeps a
        // larger index at the end. The id must be in order, since erasing the end iterator is
        // undefined.
        s.set_mod_index = [this](const std::string&, const std::string& id, std::size_t index) {
            log.push_back("set_mod_index " + id + " " + std::to_string(index));
            order.erase(std::find(order.begin(), order.end(), id));
            order.insert(order.begin() + std::ptrdiff_t(std::min(index, order.size())), id);
        };
        s.get_mod_compatibility_issue_kind = [](const std::string&) { return 0; };
        s.has_mod_compatibility_issue = [](const std::string&, const mavlen::Version&) { return false; };
        s.count_config_options = [](const std::string& id) { return id == "A" ? 1u : 0u; };
        config.add_bool_option("_mavlen_texture_pack_enabled", "HD textures", "", true);
        // Hands out the address of the fixture's own config, so a test can edit the very object
        // the page works on. B and C get null, matching their option count of 0.
        s.get_mod_config = [this](const std::string& id) { return id == "A" ? &config : nullptr; };
        // Logs the value read from the config that was passed in, so the entry shows what was
        // stored at the time of saving.
        s.save_mod_config = [this](const std::string& id, const mavlen::config::Config& c) {
            log.push_back("save " + id + " " +
                          (std::get<bool>(c.get_option_value("_mavlen_texture_pack_enabled")) ? "on" : "off"));
        };
        s.set_texture_pack_enabled = [this](const std::string& id, bool on) {
            log.push_back("pack " + id + (on ? " on" : " off"));
        };
        s.open_folder = [this](const std::filesystem::path& p) { log.push_back("open " + p.filename().string()); };
        set_mod_menu_services(std::move(s));
    }
    // The widgets are torn down first, while the callbacks they may use are still installed. The
    // model's members are not reset here.
    void TearDown() override {
        WidgetTest::TearDown();
        set_mod_menu_services({});
        update_game_mod_id("");
    }
    // The fixed size in pixels gives the entries definite positions, which the drag test measures.
    // The frame lets the new page settle before a test looks at it.
    ModMenu* make_menu() {
        auto* page = c.create_element<Element>(root, 0u, "div", false);
        page->set_width(1200, Unit::Px);
        page->set_height(700, Unit::Px);
        page->set_display(Display::Flex);
        ModMenu* menu = c.create_element<ModMenu>(page);
        frame();
        return menu;
    }
    // Runs a frame before reading, so an update queued by the step before is already in the
    // labels.
    std::vector<std::string> names(ModMenu* menu) {
        frame();
        std::vector<std::string> out;
        for (ModEntryButton* b : menu->get_entry_buttons())
            out.push_back(b->get_view()->get_name_label()->get_rml_element()->GetInnerRML());
        return out;
    }
    // Returns places among the spacers, not the entries. There is one spacer more than there are
    // entries, so with three mods index 3 is the gap below the last one.
    std::vector<int> lit(ModMenu* menu) {
        std::vector<int> out;
        for (std::size_t i = 0; i < menu->get_entry_spacers().size(); i++)
            if (menu->get_entry_spacers()[i]->is_highlighted())
                out.push_back(int(i));
        return out;
    }
    // The layout is brought up to date first, as a position read after a change could otherwise be
    // the old one.
    float top_of(ModMenu* menu, std::size_t i) {
        context->Update();
        return menu->get_entry_buttons()[i]->get_absolute_top();
    }

    mavlen::config::Config config{"A", "a", false};
    bool started = false;
    std::vector<std::string> order{"A", "B", "C"};
    std::set<std::string> enabled{"A", "B", "C"};
    std::vector<std::string> log;
};

TEST_F(ModMenuTest, WithoutModsOnlyTheInvitationShows) {
    order.clear();
    ModMenu* menu = make_menu();
    EXPECT_TRUE(menu->get_empty_view()->get_rml_element()->IsVisible());
    EXPECT_FALSE(menu->get_main_row()->get_rml_element()->IsVisible());
    EXPECT_NE(menu->get_empty_view()->get_rml_element()->GetInnerRML().find("You have no mods. Go get some!"),
              std::string::npos);
    EXPECT_EQ(menu->get_selected_mod_index(), -1);
    click(menu->get_open_folder_button());
    // The whole log is compared, so this also shows that neither building the menu nor the click
    // asked for a scan.
    EXPECT_EQ(log, std::vector<std::string>{"open mods"});

    // The mod appears only in the model. The update with true asks for a rescan, and the frame
    // after it carries it out, moving the selection from -1 to the first entry.
    order = {"A"};
    update_mod_list(true);
    frame();
    EXPECT_EQ(names(menu), std::vector<std::string>{"Mod A"});
    EXPECT_EQ(menu->get_selected_mod_index(), 0);
    EXPECT_TRUE(menu->get_main_row()->get_rml_element()->IsVisible());
    EXPECT_EQ(log.back(), "scan");
}

// The rows share one menu, so each starts from the order the row before left: A B C, then B C A, A
// B C, C A B, and the last drop changes nothing. A row added in the middle shifts the indices of
// those after it.
TEST_F(ModMenuTest, DragsReorderWithTheGapWhereTheModLands) {
    struct Drag {
        const char* what;
        std::size_t from;
        std::size_t onto; // the entry whose top the pointer reaches
        // The dragged entry still counts among the spacers. Going down, the gap is therefore the
        // one after the target, onto 2 lighting 3, while going up or staying it is the one at the
        // target, onto 0 lighting 0.
        std::vector<int> lit;
        // The stored index equals onto in each row, because the runtime counts without the moved
        // mod.
        std::string stored;
        std::vector<std::string> after;
    } drags[] = {
        {"A below C", 0, 2, {3}, "set_mod_index A 2", {"Mod B", "Mod C", "Mod A"}},
        {"A (now last) to the top", 2, 0, {0}, "set_mod_index A 0", {"Mod A", "Mod B", "Mod C"}},
        {"C to the top", 2, 0, {0}, "set_mod_index C 0", {"Mod C", "Mod A", "Mod B"}},
        {"a drop in place", 1, 1, {1}, "set_mod_index A 1", {"Mod C", "Mod A", "Mod B"}},
    };
    ModMenu* menu = make_menu();
    ASSERT_EQ(names(menu), (std::vector<std::string>{"Mod A", "Mod B", "Mod C"}));
    // Fetched once and used for all rows, which relies on a reorder keeping the same spacer
    // elements.
    ModEntrySpacer* last = menu->get_entry_spacers().back();
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        log.clear();
        // The pointer that starts a drag focuses the entry.
        focus(menu->get_entry_buttons()[d.from]);
        // Both heights are measured before the drag starts, since the start hides the entry and
        // opens spacers, which moves the layout. The 10 pixels put the pointer inside the entry
        // instead of on its edge.
        const float start_y = top_of(menu, d.from) + 10;
        const float target_y = top_of(menu, d.onto) + 10;
        menu->mod_dragged(uint32_t(d.from), {5, start_y, DragPhase::Start});
        // At the start the other spacers have only a target of 128 and grow towards it. The clock
        // is moved by 200 ms further down before the current height is checked.
        EXPECT_EQ(last->get_target_height(), 128);
        // The spacer under the dragged entry takes its place at once.
        EXPECT_EQ(menu->get_entry_spacers()[d.from]->get_current_height(), 128);
        frame();
        EXPECT_TRUE(menu->get_floating_view()->get_rml_element()->IsVisible());
        EXPECT_FALSE(menu->get_entry_buttons()[d.from]->get_rml_element()->IsVisible());
        menu->mod_dragged(uint32_t(d.from), {5, target_y, DragPhase::Move});
        now_ms += 200;
        frame();
        EXPECT_EQ(lit(menu), d.lit);
        EXPECT_EQ(last->get_current_height(), 128);
        menu->mod_dragged(uint32_t(d.from), {5, target_y, DragPhase::End});
        // One entry in the whole log means that the start and the moves stored nothing. A drop in
        // place is stored as well.
        EXPECT_EQ(log, std::vector<std::string>{d.stored});
        EXPECT_EQ(names(menu), d.after);
        EXPECT_TRUE(menu->get_entry_buttons()[d.from]->get_rml_element()->IsVisible());
        EXPECT_EQ(lit(menu), std::vector<int>{});
        EXPECT_EQ(last->get_current_height(), 0);
        EXPECT_FALSE(menu->get_floating_view()->get_rml_element()->IsVisible());
        // The selection follows the mod to its new place. After the first row index 2 is selected,
        // and that is A.
        EXPECT_EQ(menu->get_selected_mod_index(), int(d.onto));
        for (ModEntrySpacer* s : menu->get_entry_spacers())
            EXPECT_EQ(s->get_target_height(), 0);
        // The focus left for another control keeps the dropped mod selected
        // (the dragged entry's place shows another mod now).
        focus(menu->get_details_panel()->get_configure_button());
        EXPECT_EQ(menu->get_selected_mod_index(), int(d.onto));
        EXPECT_EQ(menu->get_details_panel()->get_title_label()->get_rml_element()->GetInnerRML(), d.after[d.onto]);
    }
}

TEST_F(ModMenuTest, TheGameStartLocksInstallRescanAndFixedMods) {
    ModMenu* menu = make_menu();
    EXPECT_TRUE(menu->get_install_button()->is_enabled());
    EXPECT_TRUE(menu->get_details_panel()->get_configure_button()->is_enabled()) << "A has an option";
    menu->mod_selected(2);
    EXPECT_FALSE(menu->get_details_panel()->get_configure_button()->is_enabled()) << "C has none";

    // Switching a mod off dims its entry only.
    click(menu->get_details_panel()->get_enable_toggle());
    EXPECT_EQ(enabled, (std::set<std::string>{"A", "B"}));
    const Rml::Property* opacity = local(menu->get_entry_buttons()[2]->get_view(), Rml::PropertyId::Opacity);
    ASSERT_TRUE(opacity);
    EXPECT_EQ(opacity->Get<float>(), 0.5f);

    // The flag alone changes nothing on the page. The queued update makes the menu ask
    // is_game_started again, without asking for a rescan.
    started = true;
    queue_mod_menu_update();
    frame();
    EXPECT_FALSE(menu->get_install_button()->is_enabled());
    EXPECT_FALSE(menu->get_refresh_button()->is_enabled());
    EXPECT_TRUE(menu->get_open_folder_button()->is_enabled());
    EXPECT_FALSE(menu->get_details_panel()->get_enable_toggle()->is_enabled()) << "C cannot switch while running";
    menu->mod_selected(1);
    EXPECT_TRUE(menu->get_details_panel()->get_enable_toggle()->is_enabled()) << "B can";
    log.clear();
    // A rescan is asked for outright, so the empty log shows that the running game holds it back.
    update_mod_list(true);
    frame();
    EXPECT_EQ(log, std::vector<std::string>{}) << "no rescan once the game runs";
}

// The page opens on "Back"; Back from elsewhere goes to "Back", on it closes;
// closing saves through the runtime and turns the pack off with its option.
TEST_F(ModMenuTest, ConfigurePageBackSaveAndThePacksOption) {
    ModMenu* menu = make_menu();
    Modal* modal = get_mod_config_modal();
    ASSERT_TRUE(modal);
    click(menu->get_details_panel()->get_configure_button());
    frame();
    EXPECT_TRUE(modal->get_is_open());
    ContextId page = modal->get_context();
    // The focused element is fetched inside a frame with the page's context open, and open and
    // close must stay paired.
    Element* focused = nullptr;
    as_frame([&] {
        page.open();
        focused = page.get_focused_element();
        page.close();
    });
    // The cast gives null both for no focus and for an element of another type, so the assertion
    // below covers the two.
    auto* back = dynamic_cast<Button*>(focused);
    ASSERT_TRUE(back) << "the focus is on a button";
    EXPECT_EQ(back->get_label()->get_rml_element()->GetInnerRML(), "Back");

    // The user turns the pack off in the page; closing saves and tells the renderer.
    config.set_option_value("_mavlen_texture_pack_enabled", false);
    log.clear();
    as_frame([&] {
        page.open();
        modal->close();
        page.close();
    });
    // The order matters: the option is saved first, and the renderer is told after that.
    EXPECT_EQ(log, (std::vector<std::string>{"save A off", "pack A off"}));
    EXPECT_FALSE(modal->get_is_open());

    // A mod without options cannot open the page.
    menu->mod_selected(2);
    click(menu->get_details_panel()->get_configure_button());
    frame();
    EXPECT_FALSE(modal->get_is_open());
}

// The UI's teardown destroys every context, the configuration page's too; a
// menu made afterwards opens a page of its own.
TEST_F(ModMenuTest, ConfigurePageAfterTheContextsWereDestroyed) {
    make_menu();
    ASSERT_TRUE(get_mod_config_modal());
    // Called by hand to end one UI and start another within a test. The pair must stay balanced,
    // because the framework calls TearDown once more at the end.
    TearDown();
    SetUp();
    EXPECT_EQ(get_mod_config_modal(), nullptr);
    ModMenu* menu = make_menu();
    click(menu->get_details_panel()->get_configure_button());
    frame();
    ASSERT_TRUE(get_mod_config_modal());
    EXPECT_TRUE(get_mod_config_modal()->get_is_open());
}

TEST_F(ModMenuTest, MenuBeforeTheGameModIdIsAnError) {
    update_game_mod_id("");
    try {
        c.create_element<ModMenu>(root);
        // FAIL() returns from the test instead of throwing, so the handler below sees only errors
        // from building the menu.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
}

} // namespace
