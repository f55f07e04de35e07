// The controls page over the input library's real profiles, driven by
// virtual controllers and key events through its pump: the device switch,
// reset and trash, capture from a button and from a stick, Escape, a capture
// cut short by leaving the page, an idle page; in multiplayer the player
// cards and the assign-players modal with two controllers and the keyboard.
#include "screens_fixture.h"

#include "mavlenui/elements/binding_button.h"
#include "mavlenui/elements/button.h"
#include "mavlenui/elements/icon_button.h"
#include "mavlenui/elements/player_card.h"
#include "mavlenui/elements/toggle.h"
#include "mavlenui/screens/assign_players.h"
#include "mavlenui/screens/controls_page.h"
#include "mavleninput/frontend.h"

#include <RmlUi/Core/ComputedValues.h>

using namespace mavlenui;
using mavleninput::InputField;
using screens_test::Pad;
using screens_test::ScreensTest;

namespace {

class ControlsTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // The profiles belong to the input library, not to the fixture, and the tests change them.
        // Loading the defaults before each test keeps one test's bindings out of the next.
        mavleninput::apply_default_bindings(mavleninput::get_sp_controller_profile(), mavleninput::Controller);
        mavleninput::apply_default_bindings(mavleninput::get_sp_keyboard_profile(), mavleninput::Keyboard);
    }
    // Rows below the fold are scrolled to before the pointer goes there.
    void click(Element* e) {
        e->get_rml_element()->ScrollIntoView(false);
        // The frame applies the scroll, so that the base class's click finds the element at its
        // new place.
        frame();
        ScreensTest::click(e);
    }
    // The first frame builds the page's contents, so rows, cards and buttons can be fetched as
    // soon as this returns. The page is a child of root, and its pointer must not be used after
    // root->clear_children().
    ConfigPageControls* make_page() {
        auto* page = c.create_element<ConfigPageControls>(root);
        frame();
        return page;
    }
    bool displayed(Element* e) {
        // Computed values change only when the context updates, so a style set just before would
        // otherwise be missed. The result covers the element's own display value; a hidden parent
        // does not make it false.
        context->Update();
        return e->get_rml_element()->GetComputedValues().display() != Rml::Style::Display::None;
    }
    // Returns null when the page has no row for the input, which is how the tests see that a
    // disabled input is left out.
    GameInputRow* row_of(ConfigPageControls* page, mavleninput::GameInput input) {
        for (GameInputRow* r : page->get_input_rows())
            if (r->get_input() == input)
                return r;
        return nullptr;
    }
    // An empty string means that the row's button is not an icon button; it matches neither
    // expected file name, so the comparison fails instead of crashing.
    std::string icon_of(GameInputRow* r) {
        auto* b = dynamic_cast<IconButton*>(r->get_reset_or_clear_button());
        if (!b)
            return "";
        // The source is resolved against the assets folder: the file name is the part that says.
        return std::filesystem::path(b->get_svg()->get_rml_element()->GetAttribute<Rml::String>("src", "")).filename().string();
    }
    // Reads the library's stored binding in the single-player controller profile, independently of
    // what the page displays.
    InputField binding(int input, int slot) {
        return mavleninput::get_input_binding(mavleninput::get_sp_controller_profile(), input, slot);
    }
};

// The page starts on the controller, so the first click switches to the keyboard and the second
// one back. The steps depend on that order. The icon checks that follow therefore look at the
// controller's rows, with the menu group visible again.
TEST_F(ControlsTest, SinglePlayerDeviceSwitchHidesMenuInputs) {
    ConfigPageControls* page = make_page();
    EXPECT_EQ(current_controls_page, page);
    EXPECT_FALSE(displayed(page->header));
    EXPECT_TRUE(displayed(page->footer));
    EXPECT_TRUE(page->get_player_cards().empty());
    ASSERT_NE(page->get_device_toggle(), nullptr);
    ASSERT_EQ(page->get_input_wrappers().size(), 2u);
    EXPECT_EQ(page->get_input_rows().size(), 24u);
    GameInputRowsWrapper* menu = page->get_input_wrappers()[1];
    EXPECT_TRUE(menu->is_menu_group);
    struct Step {
        bool keyboard;
        bool menu_shown;
        int profile;
    } steps[] = {{true, false, mavleninput::get_sp_keyboard_profile()},
                 {false, true, mavleninput::get_sp_controller_profile()}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keyboard ? "keyboard" : "controller");
        click(page->get_device_toggle());
        frame();
        EXPECT_EQ(page->get_device_toggle()->is_checked(), s.keyboard);
        EXPECT_EQ(displayed(menu), s.menu_shown);
        EXPECT_EQ(page->get_selected_profile(), s.profile);
    }
    // Only the two menu inputs that cannot be cleared show the reset icon.
    for (GameInputRow* r : page->get_input_rows()) {
        // The expected icon follows from the input alone: opening the menu and accepting must stay
        // bound, so their button restores defaults, while the others can be emptied.
        const bool resets = r->get_input() == mavleninput::TOGGLE_MENU || r->get_input() == mavleninput::ACCEPT_MENU;
        EXPECT_EQ(icon_of(r), resets ? "Reset.svg" : "Trash.svg") << r->get_input();
    }
    // Hovering a row shows its input's description.
    move_to(row_of(page, mavleninput::START));
    EXPECT_EQ(text_of(page->get_description_element()), mavleninput::get_game_input_description(mavleninput::START));
}

TEST_F(ControlsTest, ResetTrashAndDisabledInputs) {
    const InputField toggle0 = binding(mavleninput::TOGGLE_MENU, 0), toggle1 = binding(mavleninput::TOGGLE_MENU, 1);
    // The test later overwrites this slot with {3, 5}. If the default were the same value, a reset
    // that did nothing would pass unnoticed.
    ASSERT_NE(toggle0, (InputField{3, 5}));
    // Disabled before the page exists, so the row is left out of the first build: 23 rows instead
    // of 24.
    mavleninput::set_game_input_disabled(mavleninput::L, true);
    ConfigPageControls* page = make_page();
    EXPECT_EQ(row_of(page, mavleninput::L), nullptr);
    EXPECT_EQ(page->get_input_rows().size(), 23u);
    // B gets a second binding, so that the clear button has to empty both slots and not just the
    // first.
    mavleninput::set_input_binding(mavleninput::get_sp_controller_profile(), mavleninput::B, 1, {3, 4});
    mavleninput::set_input_binding(mavleninput::get_sp_controller_profile(), mavleninput::TOGGLE_MENU, 0, {3, 5});
    GameInputRow* b = row_of(page, mavleninput::B);
    GameInputRow* toggle = row_of(page, mavleninput::TOGGLE_MENU);
    click(b->get_reset_or_clear_button());
    EXPECT_EQ(binding(mavleninput::B, 0), (InputField{0, 0}));
    EXPECT_EQ(binding(mavleninput::B, 1), (InputField{0, 0}));
    EXPECT_EQ(b->get_binding_buttons()[0]->get_binding(), "");
    // The same kind of button restores this input's two defaults instead of clearing them, and the
    // label must follow at once: no frame runs between the click and the check.
    click(toggle->get_reset_or_clear_button());
    EXPECT_EQ(binding(mavleninput::TOGGLE_MENU, 0), toggle0);
    EXPECT_EQ(binding(mavleninput::TOGGLE_MENU, 1), toggle1);
    EXPECT_EQ(toggle->get_binding_buttons()[0]->get_binding(), mavleninput::get_binding_glyph(toggle0));
    // Disabled flags are kept by the library and outlive the page, so they are turned back on for
    // the tests that follow.
    mavleninput::set_game_input_disabled(mavleninput::L, false);
    // Every menu input disabled: no wrapper and no heading for that group.
    for (int i = mavleninput::TOGGLE_MENU; i <= mavleninput::TAB_RIGHT_MENU; i++)
        mavleninput::set_game_input_disabled(i, true);
    // The page already exists when the menu inputs are disabled. The forced update and one frame
    // rebuild it, leaving only the group of game inputs.
    page->force_update();
    frame();
    EXPECT_EQ(page->get_input_wrappers().size(), 1u);
    for (int i = mavleninput::TOGGLE_MENU; i <= mavleninput::TAB_RIGHT_MENU; i++)
        mavleninput::set_game_input_disabled(i, false);
}

// The three cases run in order on one page and one input. Escape comes last on slot 0, where the
// first case has just stored button B, so cancelling must preserve a captured binding and not
// merely a default.
TEST_F(ControlsTest, CaptureFromAButtonAStickAndEscape) {
    Pad pad(1);
    ConfigPageControls* page = make_page();
    GameInputRow* a = row_of(page, mavleninput::A);
    struct Case {
        const char* what;
        int slot;
        std::function<void()> act;
        InputField expected; // {0, 0}: unchanged
    } cases[] = {
        {"button B", 0, [&] { pad.press(SDL_CONTROLLER_BUTTON_B); }, {3, SDL_CONTROLLER_BUTTON_B}},
        {"left stick past half travel to the right", 1,
         [&] {
             // Half of the axis range is about 16384, so 20000 is enough to count. The stick then
             // returns to the centre, and the capture must keep the direction it saw. SDL numbers
             // the left X axis 0, so the expected id is 1.
             pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 20000);
             pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
         },
         {4, SDL_CONTROLLER_AXIS_LEFTX + 1}},
        {"Escape cancels", 0, [] { screens_test::push_key(SDL_SCANCODE_ESCAPE); }, {0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Read anew for each case, because the Escape case expects whatever the earlier cases left
        // in the slot.
        const InputField before = binding(mavleninput::A, k.slot);
        click(a->get_binding_buttons()[size_t(k.slot)]);
        ASSERT_TRUE(mavleninput::is_scanning_input());
        EXPECT_TRUE(a->get_binding_buttons()[size_t(k.slot)]->get_is_binding());
        k.act();
        // No frame lies between the action and this check: the library ends the scan while it
        // handles the event. The button's own state is checked only after the next frame.
        EXPECT_FALSE(mavleninput::is_scanning_input());
        // An input type of 0 stands for no binding, so the table can use it to mean that the slot
        // must keep its earlier value.
        const InputField want = k.expected.input_type == 0 ? before : k.expected;
        EXPECT_EQ(binding(mavleninput::A, k.slot), want);
        frame();
        EXPECT_FALSE(a->get_binding_buttons()[size_t(k.slot)]->get_is_binding());
        EXPECT_EQ(a->get_binding_buttons()[size_t(k.slot)]->get_binding(),
                  want.input_type == 0 ? "" : mavleninput::get_binding_glyph(want));
    }
    // The game's pad reads follow the new binding.
    EXPECT_EQ(binding(mavleninput::A, 0), (InputField{3, SDL_CONTROLLER_BUTTON_B}));
}

TEST_F(ControlsTest, LeavingThePageStopsItsCapture) {
    ConfigPageControls* page = make_page();
    click(row_of(page, mavleninput::Z)->get_binding_buttons()[0]);
    ASSERT_TRUE(mavleninput::is_scanning_input());
    // Destroys the page in the middle of a capture. From here on only the library and the global
    // page pointer may be asked; the page and its rows are gone.
    root->clear_children();
    EXPECT_EQ(current_controls_page, nullptr);
    EXPECT_FALSE(mavleninput::is_scanning_input());
    // The next key belongs to the game, not to Z's binding.
    const InputField z = binding(mavleninput::Z, 0);
    // If the scan were still running, this key would end it and could be stored for Z.
    screens_test::push_key(SDL_SCANCODE_K);
    EXPECT_EQ(binding(mavleninput::Z, 0), z);
}

// The first frame makes one build, and 600 further frames, ten seconds at 60 a second, must add
// none. A forced update adds exactly one, which shows that the counter does react.
TEST_F(ControlsTest, AnIdlePageDoesNotRebuild) {
    ConfigPageControls* page = make_page();
    EXPECT_EQ(page->get_render_count(), 1);
    for (int i = 0; i < 600; i++)
        frame();
    EXPECT_EQ(page->get_render_count(), 1);
    page->force_update();
    frame();
    EXPECT_EQ(page->get_render_count(), 2);
}

class PlayersTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // Comes after the base class's setup and before any page is made, since a page takes its
        // layout from this mode: cards and header instead of rows and footer.
        mavleninput::set_single_player(false);
        // The frontend reads the general tab's options for input.
        create_tabs();
        config::finalize();
        config::install_screens_frontend();
        // The open context is closed before the modal's is opened, and the modal's is closed again
        // before the switch back. The modal has to be initialised in between, so that its root
        // element exists when the font is set.
        try_close_current_context();
        init_assign_players_modal();
        assign_players_context.open();
        assign_players_context.get_root_element()->set_font_family("Inter");
        assign_players_context.close();
        c.open();
    }
    void TearDown() override {
        // The frontend is detached first, so that the library makes no more calls into the UI
        // while the base class takes it down.
        mavleninput::set_frontend(nullptr);
        ControlsTest::TearDown();
    }
    // A Back menu action, delivered as the UI frame does: in the modal's context.
    void back() {
        // The event goes directly to the modal, past the input library. When it asks for the modal
        // to close, the tests push one more key, because the library acts on the request at its
        // next event.
        try_close_current_context();
        assign_players_context.open();
        assign_players_modal->handle_event(Event{EventType::MenuAction, EventMenuAction{MenuAction::Back}});
        assign_players_context.close();
        c.open();
    }
    // The modal's frame, as the UI frame runs every shown context.
    void modal_frame() {
        frame();
        frame();
    }
};

TEST_F(PlayersTest, CardsInRowsOfFour) {
    struct Case {
        uint64_t players;
        size_t rows;
        size_t spacers;
    } cases[] = {{1, 1, 0}, {4, 1, 0}, {5, 2, 3}, {13, 4, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.players);
        // Set before the page is made, as the number of cards comes from the range's upper end.
        mavleninput::set_player_range(1, k.players);
        ConfigPageControls* page = make_page();
        EXPECT_FALSE(page->is_editing_profile());
        EXPECT_EQ(page->get_player_cards().size(), k.players);
        EXPECT_TRUE(displayed(page->header));
        EXPECT_FALSE(displayed(page->footer));
        Element* area = page->body->left;
        // Five players need a row of four and a row of one, the latter padded with three spacers;
        // thirteen make four rows the same way. A single player's row is not padded, because there
        // is no full row above to line up with.
        ASSERT_EQ(area->get_children().size(), k.rows);
        const auto& last = area->get_children().back()->get_children();
        size_t spacers = 0;
        // Spacers are plain elements, while cards report a type name of their own, so the name is
        // enough to tell them apart.
        for (Element* e : last)
            spacers += e->get_type_name() == "Element";
        EXPECT_EQ(spacers, k.spacers);
        root->clear_children();
    }
}

TEST_F(PlayersTest, AssignTwoControllersAndTheKeyboardThenConfirm) {
    // Two is the minimum, which keeps Confirm disabled after the first controller joins, and four
    // is the maximum, which gives the modal its four cards.
    mavleninput::set_player_range(2, 4);
    Pad first(1), second(2);
    ConfigPageControls* page = make_page();
    click(page->get_assign_players_button());
    ASSERT_TRUE(assign_players_modal->get_is_open());
    EXPECT_TRUE(mavleninput::is_assigning_players());
    modal_frame();
    EXPECT_EQ(assign_players_modal->get_cards().size(), 4u);
    EXPECT_FALSE(displayed(assign_players_modal->get_keep_players_button()));
    EXPECT_FALSE(assign_players_modal->get_confirm_button()->is_enabled());
    EXPECT_FALSE(assign_players_modal->get_retry_button()->is_enabled());
    first.press();
    modal_frame();
    EXPECT_FALSE(assign_players_modal->get_confirm_button()->is_enabled());
    // The second controller reaches the minimum and the keyboard goes beyond it, so three slots
    // are taken and the fourth card shows that it is next.
    second.press();
    screens_test::push_key(SDL_SCANCODE_Q);
    modal_frame();
    EXPECT_TRUE(assign_players_modal->get_confirm_button()->is_enabled());
    EXPECT_TRUE(assign_players_modal->get_retry_button()->is_enabled());
    std::vector<PlayerCardIconState> icons;
    for (PlayerCard* card : assign_players_modal->get_cards())
        icons.push_back(card->get_icon_state());
    EXPECT_EQ(icons, (std::vector<PlayerCardIconState>{PlayerCardIconState::ControllerIcon,
                                                       PlayerCardIconState::ControllerIcon,
                                                       PlayerCardIconState::KeyboardIcon,
                                                       PlayerCardIconState::NextSlotIcon}));
    click(assign_players_modal->get_confirm_button());
    // The players are committed by the click itself, although the modal is still open at this
    // point.
    EXPECT_EQ(mavleninput::get_player_count(), 3u);
    // The input library closes the modal at its next event and rebuilds the page.
    const int32_t renders = page->get_render_count();
    screens_test::push_key(SDL_SCANCODE_W);
    EXPECT_FALSE(assign_players_modal->get_is_open());
    frame();
    // Exactly one rebuild is expected. The page still has four cards for three players, since it
    // shows a card for every slot of the range.
    EXPECT_EQ(page->get_render_count(), renders + 1);
    EXPECT_EQ(page->get_player_cards().size(), 4u);
}

TEST_F(PlayersTest, EscapeDuringAnAssignmentIsNoDeadEnd) {
    mavleninput::set_player_range(2, 4);
    Pad first(1);
    ConfigPageControls* page = make_page();
    click(page->get_assign_players_button());
    modal_frame();
    first.press();
    modal_frame();
    // Waiting for a second player: Back is ignored.
    back();
    // One of the two required players has joined, so Back must neither end the assignment nor
    // close the modal. Escape, which reaches the library as a key, is the way out.
    EXPECT_TRUE(mavleninput::is_assigning_players());
    screens_test::push_key(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(mavleninput::is_assigning_players());
    modal_frame();
    // The reviewing footer is back: "Keep players" shown (disabled, as no
    // committed assignment has enough players) and "Reassign" focused.
    EXPECT_TRUE(displayed(assign_players_modal->get_keep_players_button()));
    EXPECT_FALSE(assign_players_modal->get_keep_players_button()->is_enabled());
    EXPECT_TRUE(assign_players_modal->get_retry_button()->is_enabled());
    EXPECT_EQ(text_of(assign_players_modal->get_retry_button()->get_label()), "Reassign");
    EXPECT_FALSE(displayed(assign_players_modal->get_confirm_button()));
    // Back leaves, keeping the committed players.
    back();
    screens_test::push_key(SDL_SCANCODE_W);
    EXPECT_FALSE(assign_players_modal->get_is_open());
    // The controller that had joined was never committed, so cancelling leaves no players at all.
    EXPECT_EQ(mavleninput::get_player_count(), 0u);
}

TEST_F(PlayersTest, ReviewStateKeepsPlayersWithBack) {
    mavleninput::set_player_range(1, 4);
    Pad first(1);
    // Runs an assignment through the library alone, before any page exists, so that the modal
    // later opens on players who are already committed. The key afterwards gives the library the
    // event at which it finishes.
    mavleninput::start_player_assignment();
    first.press();
    mavleninput::commit_player_assignment();
    screens_test::push_key(SDL_SCANCODE_W);
    ConfigPageControls* page = make_page();
    click(page->get_assign_players_button());
    modal_frame();
    // One committed player satisfies the minimum of one, so opening the modal shows the existing
    // assignment for review instead of starting a new one.
    EXPECT_FALSE(mavleninput::is_assigning_players());
    EXPECT_TRUE(assign_players_modal->get_keep_players_button()->is_enabled());
    EXPECT_FALSE(displayed(assign_players_modal->get_confirm_button()));
    EXPECT_EQ(text_of(assign_players_modal->get_retry_button()->get_label()), "Reassign");
    // Back with another element focused first moves the focus to "Keep players".
    assign_players_modal->get_retry_button()->focus();
    // Two presses are needed: the first only moves the focus off "Reassign", and the second, with
    // "Keep players" focused, leaves.
    back();
    EXPECT_TRUE(assign_players_modal->get_is_open());
    back();
    screens_test::push_key(SDL_SCANCODE_W);
    EXPECT_FALSE(assign_players_modal->get_is_open());
    // The player from the earlier assignment is still there, so leaving this way changed nothing.
    EXPECT_EQ(mavleninput::get_player_count(), 1u);
}

} // namespace
