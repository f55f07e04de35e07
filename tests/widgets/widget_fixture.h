#pragma once
// Widgets laid out by the engine headless: one shown UI context, frames that
// deliver the queued Updates and texts, and pointer and key input through the
// engine context, as the UI frame hands them on.
#include "context_fixture.h"
#include "mavlenui/elements/modal.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_state.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementText.h>
#include <RmlUi/Core/Input.h>

#include <cstdint>
#include <string>

namespace widget_test {

// The theme as the port application sets it up: the typography table and
// the corner radii 12, 18 and 24 dp.
inline void apply_port_theme() {
    struct Entry {
        float size, spacing;
        uint32_t weight;
    } entries[8] = {{68, 0.01f, 700}, {52, 0.01f, 700}, {36, 0.01f, 700}, {36, 0.05f, 500},
                    {28, 0.05f, 500}, {20, 0.07f, 500}, {18, 0.07f, 400}, {20, 0, 400}};
    for (uint32_t i = 0; i < 8; i++)
        mavlenui::theme::set_typography(i, entries[i].size, entries[i].spacing, entries[i].weight, 0);
    mavlenui::theme::set_border_radius_small(12);
    mavlenui::theme::set_border_radius_medium(18);
    mavlenui::theme::set_border_radius_large(24);
    mavlenui::theme::set_border_width(1.1f);
}

// A modal's prompt row as shown: per prompt, the texts of its labels. With
// the modal's context open.
inline std::vector<std::vector<std::string>> modal_footer(mavlenui::Modal* modal) {
    std::vector<std::vector<std::string>> out;
    for (mavlenui::Element* prompt : modal->get_footer()->get_children()) {
        std::vector<std::string> texts;
        for (mavlenui::Element* label : prompt->get_children())
            texts.push_back(label->get_rml_element()->GetInnerRML());
        out.push_back(texts);
    }
    return out;
}

class WidgetTest : public ui_test::ContextTest {
public:
    using ui_test::EngineTest::context; // tests' helper lambdas drive it
    void SetUp() override {
        ContextTest::SetUp();
        apply_port_theme();
        mavlenui::set_frame_clock([this] { return now_ms * 10'000; });
        mavlenui::set_menu_action_lookup(&mavlenui::get_menu_action_for_key);
        auto state = std::make_unique<mavlenui::UIState>();
        state->context = context;
        mavlenui::set_ui_state(std::move(state));
        c = mavlenui::create_context();
        mavlenui::show_context(c);
        c.open();
        root = c.get_root_element();
    }
    void TearDown() override {
        mavlenui::try_close_current_context();
        mavlenui::destroy_all_contexts();
        mavlenui::set_ui_state(nullptr);
        mavlenui::set_frame_clock({});
        mavlenui::set_menu_action_lookup(nullptr);
        ContextTest::TearDown();
    }

    // One UI frame of the shown contexts: their Updates and texts, then layout.
    void frame() {
        mavlenui::ContextId open = mavlenui::try_close_current_context();
        for (const mavlenui::ShownContext& s : std::vector(mavlenui::get_ui_state()->shown)) {
            mavlenui::ContextId id = s.context;
            id.open();
            id.process_updates();
            id.close();
        }
        context->Update();
        if (!(open == mavlenui::no_context))
            open.open();
    }

    // Pointer input at an element's centre, with the test's context closed as
    // the UI frame has it.
    template <typename F>
    void as_frame(F&& f) {
        mavlenui::ContextId open = mavlenui::try_close_current_context();
        f();
        if (!(open == mavlenui::no_context))
            open.open();
    }
    Rml::Vector2i centre(mavlenui::Element* e) {
        context->Update();
        Rml::Element* r = e->get_rml_element();
        Rml::Vector2f p = r->GetAbsoluteOffset(Rml::BoxArea::Border);
        Rml::Vector2f s = r->GetBox().GetSize(Rml::BoxArea::Border);
        return Rml::Vector2i(int(p.x + s.x / 2), int(p.y + s.y / 2));
    }
    void move_to(mavlenui::Element* e) {
        Rml::Vector2i p = centre(e);
        as_frame([&] { context->ProcessMouseMove(p.x, p.y, 0); });
    }
    void move_away() {
        as_frame([&] { context->ProcessMouseMove(1270, 710, 0); });
    }
    void click(mavlenui::Element* e, int button = 0) {
        move_to(e);
        as_frame([&] {
            context->ProcessMouseButtonDown(button, 0);
            context->ProcessMouseButtonUp(button, 0);
        });
    }
    void key(Rml::Input::KeyIdentifier k) {
        as_frame([&] {
            context->ProcessKeyDown(k, 0);
            context->ProcessKeyUp(k, 0);
        });
    }
    void focus(mavlenui::Element* e) {
        as_frame([&] { e->get_rml_element()->Focus(false); });
    }
    std::string focused_id() {
        Rml::Element* f = context->GetFocusElement();
        return f ? f->GetId() : "";
    }

    // A local property of the element, or null.
    const Rml::Property* local(mavlenui::Element* e, Rml::PropertyId id) {
        return e->get_rml_element()->GetLocalProperty(id);
    }
    // The computed colour of a property, as RGBA bytes.
    static mavlenui::Color as_color(const Rml::Colourb& c) { return mavlenui::Color{c.red, c.green, c.blue, c.alpha}; }

    int64_t now_ms = 1'000'000;
    mavlenui::ContextId c;
    mavlenui::Element* root = nullptr;
};

} // namespace widget_test
