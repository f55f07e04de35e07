// Gallery page II on screen: the keyboard, a virtual controller and the mouse
// (xdotool) edit text, choose radio options, step and drag sliders, flip
// toggles, open a select and choose in it, skip and ignore the disabled
// widgets, and fill a player assignment from real SDL events. States and
// callbacks are read from the element tree and the page's log; screenshots
// are compared with golden images under the fixed clock.
#include "gallery.h"
#include "page_ii.h"

#include "mavlenui/elements/clickable.h"
#include "mavlenui/elements/pill_button.h"
#include "mavlenui/elements/player_card.h"
#include "mavlenui/elements/radio.h"
#include "mavlenui/elements/select.h"
#include "mavlenui/elements/slider.h"
#include "mavlenui/elements/toggle.h"

#include <RmlUi/Core/Elements/ElementFormControlSelect.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace mavlenui;

namespace gallery {
namespace {

std::string run_command(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

class GalleryPageII : public GalleryTest {
protected:
    void SetUp() override {
        GalleryTest::SetUp();
        show_page("II");
        frames(3);
        take_log();
    }
    void TearDown() override {
        if (pad)
            SDL_JoystickClose(pad);
        if (pad_index >= 0)
            SDL_JoystickDetachVirtual(pad_index);
        mavleninput::stop_player_assignment();
        mavleninput::reset_players_for_test();
        mavleninput::set_single_player(true);
        GalleryTest::TearDown();
    }
    // A virtual controller of the test's own, to hold buttons and the stick.
    void attach_pad() {
        pad_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(pad_index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(pad_index);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        frames(2); // the input library opens it as a controller
    }
    // After the controller only a press switches the UI to the mouse, and the
    // switch blurs the focus: a press on an empty spot, so that the next
    // click is only a click.
    void use_mouse() { mouse_click(W - 160, H - 8); }
    void hold(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(pad, b, down ? SDL_PRESSED : SDL_RELEASED);
        frame();
    }
    void tap(SDL_GameControllerButton b) {
        hold(b, true);
        hold(b, false);
    }
    void stick_x(Sint16 value) {
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, value);
        frame();
    }
    // The log since the last call; the text fields' focus entries only when asked.
    std::vector<std::string> take_log(bool with_focus = false) {
        std::vector<std::string> log;
        for (const std::string& entry : page_ii_log())
            if (with_focus || (!entry.ends_with(":focus") && !entry.ends_with(":blur")))
                log.push_back(entry);
        page_ii_log().clear();
        return log;
    }
    template <typename T>
    T* widget(const std::string& id) {
        Element* e = by_id(id);
        EXPECT_NE(e, nullptr) << id;
        return dynamic_cast<T*>(e);
    }
    bool state(Element* e, const char* name) {
        return with_ui(gallery, [&] { return e->is_style_enabled(name); });
    }
    void key(SDL_Scancode scancode, SDL_Keycode sym) {
        push_key(scancode, sym);
        frame();
    }
    void type(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(window);
        std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
        SDL_PushEvent(&e);
        frame();
    }
    int pad_index = -1;
    SDL_Joystick* pad = nullptr;
};

TEST_F(GalleryPageII, TextFieldsEditTheLineAndMaskPasswords) {
    EXPECT_EQ(focused_id(), "text-plain");
    expect_screenshot("page_ii_start");
    // Typed text arrives whole (UTF-8 intact), each edit runs the callback once.
    struct Step {
        std::function<void()> act;
        const char* text; // null: no edit
    } steps[] = {
        {[&] { type("héllo"); }, "héllo"},
        {[&] { key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE); }, "héll"},
        {[&] { key(SDL_SCANCODE_LEFT, SDLK_LEFT); }, nullptr},
        {[&] { key(SDL_SCANCODE_LEFT, SDLK_LEFT); }, nullptr},
        {[&] { key(SDL_SCANCODE_DELETE, SDLK_DELETE); }, "hél"},
        {[&] { key(SDL_SCANCODE_HOME, SDLK_HOME); }, nullptr},
        {[&] { type("→"); }, "→hél"},
        {[&] { key(SDL_SCANCODE_RIGHT, SDLK_RIGHT); }, nullptr},
        {[&] { type("X"); }, "→hXél"},
        {[&] { key(SDL_SCANCODE_END, SDLK_END); }, nullptr},
        {[&] { type("!"); }, "→hXél!"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(take_log(), s.text ? std::vector<std::string>{std::string("text-plain:") + s.text}
                                     : std::vector<std::string>{});
        EXPECT_EQ(focused_id(), "text-plain") << "left and right stay in the field";
    }
    // Down leaves the field; the password field takes the same typing, masked.
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(focused_id(), "text-password");
    EXPECT_EQ(take_log(true), (std::vector<std::string>{"text-plain:blur", "text-password:focus"}));
    type("secret");
    EXPECT_EQ(take_log(), (std::vector<std::string>{"text-password:secret"}));
    expect_screenshot("page_ii_typed");
}

TEST_F(GalleryPageII, RadioMovesAlongChoosesAndSkipsTheDisabledRow) {
    attach_pad();
    tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    auto* radio = widget<Radio>("radio");
    ASSERT_NE(radio, nullptr);
    const std::vector<RadioOption*> options = radio->get_options();
    EXPECT_EQ(focused_id(), options[0]->get_id()) << "the selected option takes the focus";
    tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    EXPECT_EQ(focused_id(), options[1]->get_id());
    EXPECT_TRUE(take_log().empty()) << "moving selects nothing";
    tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(take_log(), std::vector<std::string>{"radio:1"});
    // A click selects too.
    int x = 0, y = 0;
    centre_of(options[2], x, y);
    mouse_click(x, y);
    EXPECT_EQ(take_log(), std::vector<std::string>{"radio:2"});
    EXPECT_EQ(radio->get_index(), 2u);
    // The disabled row: no hover, no click, skipped by the D-pad.
    auto* off = widget<Radio>("radio-off");
    centre_of(off->get_options()[0], x, y);
    mouse_click(x, y);
    EXPECT_FALSE(state(off->get_options()[0], "hover"));
    EXPECT_EQ(off->get_index(), 2u);
    EXPECT_TRUE(take_log().empty());
    push_key(SDL_SCANCODE_DOWN, SDLK_DOWN); // back to the keyboard
    frame();
    EXPECT_EQ(focused_id(), "slider-double");
}

TEST_F(GalleryPageII, SliderStepsRepeatsAndFollowsTheDrag) {
    auto* slider = widget<Slider>("slider-double");
    ASSERT_NE(slider, nullptr);
    // Past the text fields and the radio; the disabled radio is skipped.
    for (int i = 0; i < 3; i++)
        key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_EQ(focused_id(), "slider-double");
    attach_pad();
    // The stick steps, keeps the focus and repeats while held (0.5 s, then every 50 ms).
    stick_x(30000);
    EXPECT_EQ(take_log(), std::vector<std::string>{"slider-double:0.55"});
    set_time_ms(time_ms() + 499);
    frame();
    EXPECT_TRUE(take_log().empty());
    set_time_ms(time_ms() + 1);
    frame();
    set_time_ms(time_ms() + 50);
    frame();
    EXPECT_EQ(take_log(), (std::vector<std::string>{"slider-double:0.6", "slider-double:0.65"}));
    stick_x(0);
    set_time_ms(time_ms() + 200);
    frame();
    EXPECT_TRUE(take_log().empty());
    EXPECT_EQ(focused_id(), "slider-double");
    // The focused handle pulses with the clock.
    Element* handle = slider->get_handle();
    const Color pulse = with_ui(gallery, [&] {
        const Rml::Property* p = handle->get_rml_element()->GetLocalProperty(Rml::PropertyId::BackgroundColor);
        const Rml::Colourb c = p->Get<Rml::Colourb>();
        return Color{c.red, c.green, c.blue, c.alpha};
    });
    EXPECT_EQ(pulse, pulse_color_at(time_ms(), 750));
    expect_screenshot("page_ii_slider_focused");

    // A press and a drag on the laid-out bar against the model.
    float left = 0, width = 0;
    int x = 0, y = 0;
    with_ui(gallery, [&] {
        left = slider->get_bar()->get_absolute_left();
        width = slider->get_bar()->get_client_width();
        return 0;
    });
    centre_of(slider->get_track(), x, y);
    const int press_x = int(left + width * 0.3f);
    const int drag_x = int(left + width + 40); // beyond the right end
    mouse_move(press_x, y);
    xdotool("mousedown 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
    for (int step = 1; step <= 4; step++)
        mouse_move(press_x + (drag_x - press_x) * step / 4, y);
    xdotool("mouseup 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
    nlohmann::json query = nlohmann::json::array();
    query.push_back({{"type", 0}, {"precision", 2}, {"min", 0}, {"max", 1}, {"step", 0.05},
                     {"ops", {{"set", 0.65}, {"press", press_x, left, width}, {"press", drag_x, left, width}}}});
    const std::string path = ::testing::TempDir() + "gallery_slider.json";
    std::ofstream(path) << query.dump();
    const nlohmann::json model = nlohmann::json::parse(run_command(std::string(SLIDER_MODEL) + " " + path), nullptr, false);
    ASSERT_TRUE(model.is_array());
    const double pressed = model[0][1]["value"].get<double>();
    EXPECT_EQ(model[0][2]["value"].get<double>(), 1.0);
    const std::vector<std::string> log = take_log();
    ASSERT_FALSE(log.empty());
    char first[32];
    std::snprintf(first, sizeof first, "slider-double:%g", pressed);
    EXPECT_EQ(log.front(), first);
    EXPECT_EQ(log.back(), "slider-double:1");
    EXPECT_EQ(slider->get_value(), 1.0);
    EXPECT_EQ(with_ui(gallery, [&] { return slider->get_value_label()->get_rml_element()->GetInnerRML(); }),
              model[0][2]["text"].get<std::string>());

    // The disabled slider: BW25 handle, skipped, deaf to the pointer.
    auto* off = widget<Slider>("slider-off");
    centre_of(off->get_track(), x, y);
    mouse_click(x, y);
    EXPECT_EQ(off->get_value(), 7.0);
    const Color bw25 = with_ui(gallery, [&] {
        const Rml::Colourb c =
            off->get_handle()->get_rml_element()->GetLocalProperty(Rml::PropertyId::BackgroundColor)->Get<Rml::Colourb>();
        return Color{c.red, c.green, c.blue, c.alpha};
    });
    EXPECT_EQ(bw25, theme::get_theme_color(theme::color::BW25));
}

TEST_F(GalleryPageII, TogglesFlipSlideAndTurnBack) {
    auto* toggle = widget<Toggle>("toggle");
    ASSERT_NE(toggle, nullptr);
    int x = 0, y = 0;
    centre_of(toggle, x, y);
    mouse_click(x, y);
    EXPECT_EQ(take_log(), std::vector<std::string>{"toggle:on"});
    // The fixed clock has not moved: the thumb waits at the start.
    EXPECT_FLOAT_EQ(with_ui(gallery, [&] { return toggle->get_thumb_position(); }), 6);
    set_time_ms(time_ms() + 20);
    frame();
    EXPECT_NEAR(with_ui(gallery, [&] { return toggle->get_thumb_position(); }), 6 + 14.8f, 1e-3);
    // A second click half-way turns it back from where it is.
    xdotool("click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    frames(2);
    EXPECT_EQ(take_log(), std::vector<std::string>{"toggle:off"});
    set_time_ms(time_ms() + 10);
    frame();
    EXPECT_NEAR(with_ui(gallery, [&] { return toggle->get_thumb_position(); }), 20.8f - 7.4f, 1e-3);
    set_time_ms(time_ms() + 100);
    frame();
    EXPECT_FLOAT_EQ(with_ui(gallery, [&] { return toggle->get_thumb_position(); }), 6);

    // Accept on the focused large toggle, the icon toggle's icons.
    push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    frame();
    EXPECT_EQ(focused_id(), "toggle-large");
    key(SDL_SCANCODE_RETURN, SDLK_RETURN);
    EXPECT_EQ(take_log(), std::vector<std::string>{"toggle-large:on"});
    auto* icons = widget<IconToggle>("toggle-icon");
    centre_of(icons, x, y);
    mouse_click(x, y);
    set_time_ms(time_ms() + 200);
    frames(2);
    EXPECT_EQ(take_log(), std::vector<std::string>{"toggle-icon:on"});
    // The disabled toggle ignores hover and clicks; the D-pad skips it.
    auto* off = widget<Toggle>("toggle-off");
    centre_of(off, x, y);
    mouse_click(x, y);
    EXPECT_FALSE(state(off, "hover"));
    EXPECT_TRUE(off->is_checked());
    EXPECT_TRUE(take_log().empty());
    push_key(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    frame();
    EXPECT_NE(focused_id(), "toggle-off");
    expect_screenshot("page_ii_toggles");
}

TEST_F(GalleryPageII, SelectOpensTurnsItsCaretAndChooses) {
    auto* select = widget<Select>("select");
    ASSERT_NE(select, nullptr);
    int x = 0, y = 0;
    // From the large toggle, the D-pad goes down to the select.
    with_ui(gallery, [&] {
        widget<Toggle>("toggle-large")->focus();
        return 0;
    });
    attach_pad();
    tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_EQ(focused_id(), "select");
    auto rotation = [&] {
        return with_ui(gallery, [&] {
            Rml::TransformPtr t = select->get_caret()->get_transform();
            if (t)
                for (const Rml::TransformPrimitive& p : t->GetPrimitives())
                    if (p.type == Rml::TransformPrimitive::ROTATE2D)
                        return std::round(p.rotate_2d.values[0] * 180.0f / 3.14159265f);
            return 0.0f;
        });
    };
    auto open = [&] {
        return with_ui(gallery, [&] {
            return dynamic_cast<Rml::ElementFormControlSelect*>(select->get_rml_element())->IsSelectBoxVisible();
        });
    };
    // The accept button opens the box; the caret is upside down within a frame.
    hold(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(open());
    frame();
    EXPECT_EQ(rotation(), 180.0f);
    hold(SDL_CONTROLLER_BUTTON_A, false);
    tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(open()) << "the D-pad chooses in the open box";
    EXPECT_EQ(focused_id(), "select");
    EXPECT_EQ(take_log(), std::vector<std::string>{"select:2=Gamma"});
    expect_screenshot("page_ii_select_open");
    tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(open());
    EXPECT_EQ(rotation(), 0.0f);
    // The mouse: a click opens, a click on an entry chooses.
    use_mouse();
    centre_of(select, x, y);
    mouse_click(x, y);
    ASSERT_TRUE(open());
    centre_of(select->get_option_elements()[0], x, y);
    mouse_click(x, y);
    EXPECT_FALSE(open());
    EXPECT_EQ(take_log(), std::vector<std::string>{"select:0=Alpha"});
    // The disabled select: no hover, no box, skipped.
    auto* off = widget<Select>("select-off");
    centre_of(off, x, y);
    mouse_click(x, y);
    EXPECT_FALSE(state(off, "hover"));
    EXPECT_FALSE(with_ui(gallery, [&] {
        return dynamic_cast<Rml::ElementFormControlSelect*>(off->get_rml_element())->IsSelectBoxVisible();
    }));
    key(SDL_SCANCODE_DOWN, SDLK_DOWN);
    EXPECT_NE(focused_id(), "select-off");
}

// A Basic pill shows nothing at rest and Text at alpha 77 in its border and
// background while hovered: the colour model of the button grid blends it.
TEST_F(GalleryPageII, BasicPillLightsAtAlpha77) {
    auto* pill = widget<PillButton>("pill-basic-wide");
    ASSERT_NE(pill, nullptr);
    float left = 0, top = 0, width = 0, height = 0;
    with_ui(gallery, [&] {
        Rml::Element* r = pill->get_rml_element();
        left = r->GetAbsoluteOffset(Rml::BoxArea::Border).x;
        top = r->GetAbsoluteOffset(Rml::BoxArea::Border).y;
        width = r->GetBox().GetSize(Rml::BoxArea::Border).x;
        height = r->GetBox().GetSize(Rml::BoxArea::Border).y;
        return 0;
    });
    const float bw = 6.0f * float(H) / 1080.0f;
    const Color page_colour = theme::get_theme_color(theme::color::Background1);
    const Color text = theme::get_theme_color(theme::color::Text);
    const std::string cells_path = ::testing::TempDir() + "widgets_pill_cells.txt";
    auto check = [&](const char* state, int alpha) {
        std::ofstream cells(cells_path);
        // The top edge at the middle (clear of the round ends and the text's line).
        const int x = int(left + width / 2);
        for (auto [part, y] : {std::pair{"border", top + bw / 2}, std::pair{"background", top + bw + 2}})
            cells << state << "/" << part << " " << x << " " << int(y) << " " << int(text.r) << " " << int(text.g)
                  << " " << int(text.b) << " " << alpha << " " << int(page_colour.r) << " " << int(page_colour.g)
                  << " " << int(page_colour.b) << "\n";
        cells.close();
        frames(2);
        const std::vector<uint8_t> pixels = capture();
        const std::string pixels_path = ::testing::TempDir() + "widgets_pill.rgb";
        std::ofstream(pixels_path, std::ios::binary).write(reinterpret_cast<const char*>(pixels.data()),
                                                          std::streamsize(pixels.size()));
        // 3 levels: premultiplied 8-bit blending and the multisample resolve round twice.
        const std::string out = run_command("/usr/bin/python3 " + std::string(COLOUR_MODEL) + " " + pixels_path + " " +
                                            std::to_string(W) + " " + std::to_string(H) + " " + cells_path + " 3 2>&1");
        EXPECT_NE(out.find("2 cells checked, 0 differ"), std::string::npos) << state << ": " << out;
    };
    check("rest", 0);
    int x = 0, y = 0;
    centre_of(pill, x, y);
    mouse_move(x, y + int(height / 2) - 2); // on the pill, off its text
    EXPECT_TRUE(state(pill, "hover"));
    check("hover", 77);
}

// The assignment from a virtual controller and the keyboard, then the
// add-keyboard pill; the committed players' normal cards.
TEST_F(GalleryPageII, PlayerCardsFromRealEvents) {
    mavleninput::set_single_player(false);
    mavleninput::set_player_range(1, 3);
    attach_pad();
    mavleninput::start_player_assignment();
    show_page("II");
    frames(2);
    auto icon = [&](const char* id) {
        auto* card = widget<PlayerCard>(id);
        return card ? card->get_icon_state() : PlayerCardIconState::Hidden;
    };
    EXPECT_EQ(icon("assign-0"), PlayerCardIconState::NextSlotIcon);
    EXPECT_EQ(icon("assign-1"), PlayerCardIconState::WaitingIcon);
    tap(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(icon("assign-0"), PlayerCardIconState::ControllerIcon);
    EXPECT_EQ(icon("assign-1"), PlayerCardIconState::NextSlotIcon);
    EXPECT_EQ(widget<PlayerCard>("assign-1")->get_add_keyboard_button(), nullptr) << "no keyboard player yet";
    key(SDL_SCANCODE_K, SDLK_k);
    EXPECT_EQ(icon("assign-1"), PlayerCardIconState::KeyboardIcon);
    PillButton* pill = widget<PlayerCard>("assign-2")->get_add_keyboard_button();
    ASSERT_NE(pill, nullptr) << "the next slot offers another keyboard player";
    // Still pulsing for a quarter second of real time; then the picture holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    set_time_ms(time_ms() + 250); // the spinner: 45 degrees further
    frames(2);
    expect_screenshot("page_ii_assignment");
    int x = 0, y = 0;
    centre_of(pill, x, y);
    mouse_click(x, y);
    EXPECT_EQ(icon("assign-2"), PlayerCardIconState::KeyboardIcon);
    EXPECT_EQ(widget<PlayerCard>("assign-2")->get_add_keyboard_button(), nullptr);

    mavleninput::commit_player_assignment();
    show_page("II");
    frames(2);
    take_log();
    auto options = [&](const char* id) {
        std::vector<std::string> out;
        for (Option* o : widget<Select>(id)->get_option_elements())
            out.push_back(o->get_option().text);
        return out;
    };
    // The controller got a profile of its own when it was assigned.
    const int pad = mavleninput::get_player_profile(0, mavleninput::Controller);
    EXPECT_EQ(options("card-0-select"),
              (std::vector<std::string>{mavleninput::get_profile_name(pad), "Controller (SP)"}));
    EXPECT_EQ(options("card-1-select")[0], mavleninput::get_mp_keyboard_profile_name(1));
    EXPECT_EQ(widget<PlayerCard>("card-0")->get_icon_state(), PlayerCardIconState::ControllerIcon);
    EXPECT_EQ(widget<PlayerCard>("card-1")->get_icon_state(), PlayerCardIconState::KeyboardIcon);
    // A choice runs the profile callback.
    auto* select = widget<Select>("card-1-select");
    centre_of(select, x, y);
    mouse_click(x, y);
    centre_of(select->get_option_elements()[1], x, y);
    mouse_click(x, y);
    EXPECT_EQ(take_log(), std::vector<std::string>{"card-1:profile 1 " +
                                                    std::to_string(mavleninput::get_sp_keyboard_profile())});
}

} // namespace
} // namespace gallery
