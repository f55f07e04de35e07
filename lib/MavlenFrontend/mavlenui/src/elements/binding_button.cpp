/*
 * Shows one input binding as a glyph and, while a new one is being recorded, a pulsing dot in its
 * place. The constructor stacks the glyph, a question mark and the recording overlay in the middle
 * of the button. Display chooses between the first two and opacity swaps both for the overlay, so
 * the binding text can change during recording without disturbing it. A click runs the callbacks
 * and flips the recording state. The dot moves only through Update events, which keep themselves
 * going by queueing the next one while recording lasts.
 */
#include "mavlenui/elements/binding_button.h"

#include "mavlenui/app_paths.h"
#include "mavlenui/elements/widget_states.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_clock.h"

#include <cmath>

namespace mavlenui {

namespace {
// Top and left at 50% put the corner of the element in the middle of its containing box, and the
// shift back by half its own size then centres it. A 32 wide icon in a 100 wide box starts at 50,
// moves back 16 and spans 34 to 66.
void centre_absolutely(Element* e) {
    e->set_position(Position::Absolute);
    e->set_top(50, Unit::Percent);
    e->set_left(50, Unit::Percent);
    e->set_translate_2D(-50, -50, Unit::Percent);
}
} // namespace

// One sine wave per 1500 ms around 0.85 with a swing of 0.075, so the dot stays below full size:
// 0.85 at 0 ms, about 0.925 at 375 ms and about 0.775 at 1125 ms.
float recording_dot_scale(uint64_t milliseconds) {
    const float t = float(int64_t(milliseconds));
    return 1.0f - 0.15f + 0.15f * 0.5f * std::sin(2.0f * 3.14159f * t / 1500.0f);
}

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& binding_)
    : Element(id, parent, pressable_events, "button", false), hover_style(no_resource), focus_style(no_resource),
      disabled_style(no_resource), hover_disabled_style(no_resource) {
    const float bw = theme::border_width;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    set_height(56 - 2 * bw, Unit::Dp);
    set_padding(8, Unit::Dp);
    set_border_width(bw, Unit::Dp);
    set_border_radius(theme::border_radius_small, Unit::Dp);
    set_border_color(theme::color::ElevatedSoft, theme_alpha);
    set_background_color(theme::color::ElevatedSoft, theme_alpha);
    set_color(theme::color::TextDim, theme_alpha);
    set_cursor(Cursor::Pointer);

    ContextId c = get_current_context();
    text_element = c.create_element<Element>(this, 0u, "div", true);
    centre_absolutely(text_element);
    text_element->set_font_family("promptfont");
    text_element->set_font_size(32, Unit::Dp);
    text_element->set_font_style(FontStyle::Normal);
    text_element->set_font_weight(400);
    text_element->set_line_height(32, Unit::Dp);
    text_element->set_opacity(1);

    question_icon = c.create_element<Svg>(this, get_asset_source("icons/Question.svg"));
    question_icon->set_width(32, Unit::Dp);
    question_icon->set_height(32, Unit::Dp);
    centre_absolutely(question_icon);

    recording_overlay = c.create_element<Element>(this, 0u, "div", false);
    recording_overlay->set_display(Display::Flex);
    recording_overlay->set_position(Position::Absolute);
    recording_overlay->set_inset(0, Unit::Dp);
    recording_overlay->set_align_items(AlignItems::Center);
    recording_overlay->set_justify_content(JustifyContent::Center);
    recording_overlay->set_opacity(0);

    recording_dot = c.create_element<Element>(recording_overlay, 0u, "div", false);
    recording_dot->set_width(24, Unit::Dp);
    recording_dot->set_height(24, Unit::Dp);
    recording_dot->set_border_radius(12, Unit::Dp);
    recording_dot->set_background_color(theme::color::Danger, theme_alpha);

    // The holder is positioned absolutely, outside the overlay's flex row, so the ring lies around
    // the dot and not beside it. Only the dot is scaled later; the ring keeps its size.
    recording_ring_holder = c.create_element<Element>(recording_overlay, 0u, "div", false);
    recording_ring_holder->set_width(36, Unit::Dp);
    recording_ring_holder->set_height(36, Unit::Dp);
    centre_absolutely(recording_ring_holder);
    recording_ring = c.create_element<Svg>(recording_ring_holder, get_asset_source("icons/RecordBorder.svg"));
    recording_ring->set_width(36, Unit::Dp);
    recording_ring->set_height(36, Unit::Dp);
    recording_ring->set_image_color(theme::color::Danger, theme_alpha);

    hover_style.set_border_color(theme::color::ElevatedBorder, theme_alpha);
    hover_style.set_background_color(theme::color::Elevated, theme_alpha);
    hover_style.set_color(theme::color::Text, theme_alpha);
    focus_style.set_border_color(theme::color::ElevatedBorderHard, theme_alpha);
    focus_style.set_background_color(theme::color::Elevated, theme_alpha);
    focus_style.set_color(theme::color::TextActive, theme_alpha);
    disabled_style.set_color(theme::color::TextDim, theme_alpha);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    attach_state_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);

    // Must come after the children are made, because it writes to text_element and question_icon.
    set_binding(binding_);
}

BindingButton::~BindingButton() = default;

// The text "UNKNOWN" is a marker and shows the question mark instead; other text, even an empty
// string, goes to the label as it is. Only display is touched here, since opacity belongs to
// set_is_binding.
void BindingButton::set_binding(const std::string& text) {
    binding = text;
    if (binding == "UNKNOWN") {
        text_element->set_text("");
        text_element->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        text_element->set_text(binding);
        text_element->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// Both the glyph and the question mark are faded, whichever of them is displayed, so set_binding
// may switch between them at any time. Turning recording off needs no stop call: the next Update
// finds is_binding false and does not queue another for the dot.
void BindingButton::set_is_binding(bool value) {
    is_binding = value;
    text_element->set_opacity(value ? 0.0f : 1.0f);
    question_icon->set_opacity(value ? 0.0f : 1.0f);
    recording_overlay->set_opacity(value ? 1.0f : 0.0f);
    if (value)
        queue_update();
}

void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

void BindingButton::process_event(const Event& event) {
    if (follow_hover_and_enable(*this, event) || follow_focus(*this, event, true))
        return;
    switch (event.type) {
    case EventType::Click:
        if (!is_enabled())
            return;
        // The callbacks run before the flip, so they still see the state from before the click. A
        // second click takes the button out of recording again.
        run_callbacks(pressed_callbacks);
        set_is_binding(!is_binding);
        break;
    case EventType::Update: {
        bool again = false;
        if (is_binding) {
            const float scale = recording_dot_scale(frame_clock_ms());
            recording_dot->set_scale_2D(scale, scale);
            again = true;
        }
        if (pulse_focus(*this, [this](const Color& c) {
                focus_style.set_color(c);
                focus_style.set_border_color(c);
            }))
            again = false; // the pulse asked already
        if (again)
            queue_update();
        break;
    }
    default: break;
    }
}

} // namespace mavlenui
