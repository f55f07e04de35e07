// The modal's prompt row for each prompt source, as a table: the fixed order
// of the actions, labels, slot order, and what gives no prompt (empty labels,
// virtual keys, missing bindings); multiplayer with player 1 unassigned, then
// filled within a frame; opening and closing.
#include "mavlenui/elements/label.h"
#include "mavlenui/elements/tabbed_modal.h"
#include "widget_fixture.h"

#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

using namespace mavlenui;
using mavleninput::InputField;

namespace {

// The first number tells the kind of input, 1 for a key and 3 for a controller button; the second
// says which one.
InputField kb(int scancode) { return {1, scancode}; }
InputField button(int b) { return {3, b}; }
// Expected glyphs come from the library's own lookup, so the tests check which binding is shown
// and in which place, not what its glyph looks like.
std::string glyph(InputField f) { return mavleninput::get_binding_glyph(f); }

// Holds one modal over the two single-player profiles. The modal has a context of its own, apart
// from the fixture's, so the tests open, close and change it through in_modal.
class ModalTest : public widget_test::WidgetTest {
public:
    void SetUp() override {
        WidgetTest::SetUp();
        // Profiles and players live outside the fixture, so leftovers of an earlier test are
        // cleared first. The single-player profiles must exist before their ids are fetched, and
        // make_case needs both ids.
        mavleninput::reset_profiles_for_test();
        mavleninput::reset_players_for_test();
        mavleninput::create_sp_profiles();
        mavleninput::set_single_player(true);
        keyboard = mavleninput::get_sp_keyboard_profile();
        controller = mavleninput::get_sp_controller_profile();
        make_case();
    }
    // The test bindings of both single-player profiles, and a new modal.
    void make_case() {
        // 106, 107 and 108 are the virtual keys: bound, but without a prompt, which leaves key 41
        // of the toggle action in the default row. bind clears an action before filling it, so
        // running this again restores the starting bindings of these six actions.
        bind(keyboard, {{mavleninput::TOGGLE_MENU, {kb(41)}},
                        {mavleninput::BACK_MENU, {kb(106)}},
                        {mavleninput::TAB_LEFT_MENU, {kb(107)}},
                        {mavleninput::TAB_RIGHT_MENU, {kb(108)}},
                        {mavleninput::ACCEPT_MENU, {kb(40)}},
                        {mavleninput::APPLY_MENU, {kb(9)}}});
        bind(controller, {{mavleninput::TOGGLE_MENU, {button(6)}},
                          {mavleninput::BACK_MENU, {button(1)}},
                          {mavleninput::TAB_LEFT_MENU, {button(9)}},
                          {mavleninput::TAB_RIGHT_MENU, {button(10)}},
                          {mavleninput::ACCEPT_MENU, {button(0)}},
                          {mavleninput::APPLY_MENU, {button(3)}}});
        c.close();
        // Null on the first call, from SetUp. Later calls destroy the old modal's context before
        // the pointer is replaced, so a copy of the old pointer must not be used after make_case.
        if (modal)
            destroy_context(modal->get_context());
        modal = TabbedModal::create(ModalType::Fullscreen);
        c.open();
    }
    void TearDown() override {
        mavleninput::reset_players_for_test();
        mavleninput::reset_profiles_for_test();
        WidgetTest::TearDown();
    }
    // The position of a field in its list is its slot. Each action is cleared first, so a short
    // list leaves no old binding behind, and an empty list unbinds the action.
    void bind(int profile, std::vector<std::pair<int, std::vector<InputField>>> rows) {
        for (auto& [input, fields] : rows) {
            mavleninput::clear_input_binding(profile, input);
            for (size_t slot = 0; slot < fields.size(); slot++)
                mavleninput::set_input_binding(profile, input, int(slot), fields[slot]);
        }
    }
    // Runs f with the modal's context open, then puts back the context that was open before. If
    // none was open, none is opened.
    template <typename F>
    void in_modal(F&& f) {
        ContextId previous = try_close_current_context();
        modal->get_context().open();
        f();
        modal->get_context().close();
        if (!(previous == no_context))
            previous.open();
    }
    // One inner list per prompt: the label, then a glyph for each slot shown.
    std::vector<std::vector<std::string>> footer() { return widget_test::modal_footer(modal); }
    TabbedModal* modal = nullptr;
    int keyboard = -1, controller = -1;
};

using Footer = std::vector<std::vector<std::string>>;

TEST_F(ModalTest, PromptRowForEachSource) {
    // setup works on the fresh modal and bindings of make_case; expected runs after the frame,
    // when the row is compared.
    struct Case {
        const char* name;
        std::function<void(ModalTest&)> setup;
        std::function<Footer()> expected;
    } cases[] = {
        {"keyboard: virtual keys give no prompt", [](ModalTest&) {},
         [] { return Footer{{"Close:", glyph(kb(41))}}; }},
        {"keyboard: both slots, slot 0 first",
         [](ModalTest& t) { t.bind(t.keyboard, {{mavleninput::TOGGLE_MENU, {kb(41), kb(20)}}}); },
         [] { return Footer{{"Close:", glyph(kb(41)), glyph(kb(20))}}; }},
        {"keyboard: a virtual key in slot 0 is left out",
         [](ModalTest& t) { t.bind(t.keyboard, {{mavleninput::BACK_MENU, {kb(106), kb(42)}}}); },
         [] { return Footer{{"Back:", glyph(kb(42))}, {"Close:", glyph(kb(41))}}; }},
        {"controller: the fixed order", [](ModalTest&) { set_cont_active(true); },
         [] {
             // Accept and Apply are bound too, to buttons 0 and 3, but without a label they give
             // no prompt.
             return Footer{{"Back:", glyph(button(1))},
                           {"Close:", glyph(button(6))},
                           {"Previous Tab:", glyph(button(9))},
                           {"Next Tab:", glyph(button(10))}};
         }},
        {"controller: an unbound action shows nothing",
         [](ModalTest& t) {
             set_cont_active(true);
             t.bind(t.controller, {{mavleninput::TAB_LEFT_MENU, {}}});
         },
         [] {
             return Footer{{"Back:", glyph(button(1))}, {"Close:", glyph(button(6))}, {"Next Tab:", glyph(button(10))}};
         }},
        {"registering again replaces the label; the order stays",
         [](ModalTest& t) {
             set_cont_active(true);
             t.in_modal([&] {
                 // Accept is registered last of the shown actions yet comes first in the row,
                 // since the place depends on the action and not on the time of registration. The
                 // row adds the colon to the label.
                 t.modal->add_input_action(MenuAction::Accept, [] {}, "Select");
                 t.modal->add_input_action(MenuAction::Toggle, [] {}, "Done");
                 t.modal->add_input_action(MenuAction::Apply, [] {}, "");
             });
         },
         [] {
             return Footer{{"Select:", glyph(button(0))},
                           {"Back:", glyph(button(1))},
                           {"Done:", glyph(button(6))},
                           {"Previous Tab:", glyph(button(9))},
                           {"Next Tab:", glyph(button(10))}};
         }},
        {"a removed action", [](ModalTest& t) { t.in_modal([&] { t.modal->remove_input_action(MenuAction::Toggle); }); },
         [] { return Footer{}; }},
        {"multiplayer, player 1 unassigned", [](ModalTest&) { mavleninput::set_single_player(false); },
         [] { return Footer{}; }},
    };
    for (const Case& k : cases) {
        // A case may switch to the controller, so each one starts from the keyboard again.
        set_cont_active(false);
        k.setup(*this);
        in_modal([&] {
            // The setup may have changed bindings or actions after the modal was made, so the
            // prompts are updated before it opens.
            modal->update_input_action_prompts();
            modal->open();
        });
        frame();
        EXPECT_EQ(footer(), k.expected()) << k.name;
        in_modal([&] { modal->close(); });
        // Undoes the multiplayer case before make_case builds the modal for the next one.
        mavleninput::set_single_player(true);
        make_case();
    }
}

} // namespace

namespace {

TEST_F(ModalTest, FooterFollowsTheLastInputAndPlayerOneWithinAFrame) {
    in_modal([&] { modal->open(); });
    frame();
    EXPECT_EQ(footer(), (Footer{{"Close:", glyph(kb(41))}}));
    // The test does not call update_input_action_prompts: a change of the active input has to
    // reach the open modal within a frame. The four prompts are Back, Close, Previous Tab and Next
    // Tab.
    set_cont_active(true);
    frame();
    EXPECT_EQ(footer().size(), 4u) << "controller prompts one frame after a controller input";
    set_cont_active(false);
    frame();
    EXPECT_EQ(footer(), (Footer{{"Close:", glyph(kb(41))}}));

    // Multiplayer: empty while player 1 has no device, filled in the frame after it gets one.
    mavleninput::set_single_player(false);
    frame();
    EXPECT_EQ(footer(), Footer{});
    mavleninput::start_player_assignment();
    mavleninput::add_keyboard_player();
    mavleninput::commit_player_assignment();
    // Player 1 has index 0, and the profile is read after the commit that gives the player a
    // keyboard. Key 43 differs from the single-player 41, so the prompt shows which profile the
    // row reads.
    const int profile = mavleninput::get_player_profile(0, mavleninput::Keyboard);
    ASSERT_GE(profile, 0);
    bind(profile, {{mavleninput::TOGGLE_MENU, {kb(43)}}});
    frame();
    EXPECT_EQ(footer(), (Footer{{"Close:", glyph(kb(43))}}));
}

// closes counts the close callback, which runs even when nothing was shown: 1 after the first
// close(), 2 after Escape.
TEST_F(ModalTest, OpenCloseAndActions) {
    int closes = 0, applies = 0;
    modal->set_on_close_callback([&] { closes++; });
    in_modal([&] { modal->add_input_action(MenuAction::Apply, [&] { applies++; }, ""); });
    // Closing a closed modal hides nothing, still calls back and succeeds.
    in_modal([&] { EXPECT_TRUE(modal->close()); });
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(is_context_shown(modal->get_context()));

    in_modal([&] { modal->open(); });
    in_modal([&] { modal->open(); }); // shown once: a second show would be reported
    EXPECT_TRUE(modal->get_is_open());
    // Two open() calls must leave a single entry in the list of shown contexts.
    EXPECT_EQ(std::count_if(get_ui_state()->shown.begin(), get_ui_state()->shown.end(),
                            [&](const ShownContext& s) { return s.context == modal->get_context(); }),
              1);
    frame();
    // The action with an empty label fires on its key (F) though it shows no prompt.
    in_modal([&] { modal->get_page()->focus(); });
    key(Rml::Input::KI_F);
    EXPECT_EQ(applies, 1);
    // The test makes no call to close() here: the key alone has to close the modal, run the
    // callback and take the context off the shown list.
    key(Rml::Input::KI_ESCAPE);
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(is_context_shown(modal->get_context()));
    EXPECT_FALSE(modal->get_is_open());
    // The modal was created as Fullscreen, so the preference must be off once it is closed.
    EXPECT_FALSE(platform_prefers_fullscreen());
}

} // namespace
