/*
 * Builds the full-screen modal frame: a dimming overlay, a centred page with header and body, and
 * a footer of input prompts. Actions are registered with a callback and a label; menu events look
 * up the callback, while the footer shows the label next to the glyphs bound to it. Every
 * registration rebuilds the footer, and so does a change of input device or profile, which is
 * noticed by polling in Update. Opening and closing show and hide the whole context together with
 * the element.
 */
#include "mavlenui/elements/modal.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/elements/label.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_frame.h"
#include "mavlenui/ui_state.h"

#include <mavleninput/players.h>
#include <mavleninput/profiles.h>

namespace mavlenui {

namespace {
// Sets the order of the prompts from left to right. An action left out of this list still runs its
// callback but gets no prompt.
constexpr MenuAction prompt_order[] = {MenuAction::Accept, MenuAction::Back,     MenuAction::Toggle,
                                       MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};
constexpr int prompt_typography = 5;
} // namespace

bool platform_prefers_fullscreen() { return false; }

ModalOverlay::ModalOverlay(ResourceId id, Element* parent)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "div", false),
      modal(parent) {
    set_display(Display::Block);
    set_position(Position::Absolute);
    set_inset(0, Unit::Dp);
    set_background_color(theme::color::BGOverlay, theme_alpha);
}

ModalOverlay::~ModalOverlay() = default;

// Starts hidden until open is called. The close action is added last, because adding an action
// builds the footer inside the overlay, which must exist by then.
Modal::Modal(ResourceId id, Document* parent, ContextId context_, ModalType type)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false), modal_type(type), context(context_) {
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0, Unit::Dp);

    ContextId c = get_current_context();
    overlay = c.create_element<ModalOverlay>(this);
    auto* holder = c.create_element<Element>(overlay, 0u, "div", false);
    holder->set_display(Display::Flex);
    holder->set_position(Position::Absolute);
    holder->set_inset(0, Unit::Dp);
    // This padding leaves a strip 64 high below the page, the same height as the footer that is
    // placed there.
    holder->set_padding(64, Unit::Dp);
    holder->set_align_items(AlignItems::Center);
    holder->set_justify_content(JustifyContent::Center);

    modal_page = c.create_element<Element>(holder, 0u, "div", false);
    modal_page->set_display(Display::Flex);
    modal_page->set_position(Position::Relative);
    modal_page->set_flex(1, 1, 100, Unit::Percent);
    modal_page->set_flex_direction(FlexDirection::Column);
    modal_page->set_width(100, Unit::Percent);
    modal_page->set_max_width(1920, Unit::Dp);
    modal_page->set_height(100, Unit::Percent);
    modal_page->set_margin_auto();
    modal_page->set_border_width(theme::border_width, Unit::Dp);
    modal_page->set_border_radius(theme::border_radius_large, Unit::Dp);
    modal_page->set_border_color(theme::color::Border, theme_alpha);
    modal_page->set_background_color(theme::color::ModalOverlay, theme_alpha);
    modal_page->set_as_navigation_container(uint32_t(NavigationType::Vertical));
    modal_page->set_nav_wrapping(true);

    header = c.create_element<ConfigHeaderFooter>(modal_page, true);
    header->set_padding_top(0, Unit::Dp);
    header->set_padding_bottom(0, Unit::Dp);
    header->set_padding_left(8, Unit::Dp);
    header->set_padding_right(8, Unit::Dp);
    // The header sits flush with the top of the page, so it repeats the page's rounding; square
    // corners would stick out past the rounded border.
    header->set_border_top_left_radius(theme::border_radius_large, Unit::Dp);
    header->set_border_top_right_radius(theme::border_radius_large, Unit::Dp);
    // A page taller than the body (the controls list) must not squeeze the
    // tabs: heights of auto have no minimum here, so the body gives way.
    header->set_flex_shrink(0);

    body = c.create_element<Element>(modal_page, 0u, "div", false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex(1, 1);
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100, Unit::Percent);

    // A subclass's close runs: the call goes through the virtual slot.
    add_input_action(MenuAction::Toggle, [this] { close(); }, "Close");
}

Modal::~Modal() = default;

Modal* Modal::create(ModalType type) { return create_modal_in_new_context<Modal>(type); }

void Modal::open() {
    if (!is_context_shown(context))
        show_context(context);
    is_open = true;
    set_display(Display::Block);
}

// Hiding is skipped if the context is not shown, but the rest still happens: is_open is cleared
// and the callback runs even for a modal that was not open. The flag is cleared first, so the
// callback already sees the modal as closed.
bool Modal::close() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    is_open = false;
    if (on_close_callback)
        on_close_callback();
    return true;
}

void Modal::set_on_close_callback(std::function<void()> callback) { on_close_callback = std::move(callback); }

// Registering an action again replaces both its callback and its label. An empty label keeps the
// action working without a prompt.
void Modal::add_input_action(MenuAction action, std::function<void()> callback, std::string label) {
    input_actions[action] = InputAction{std::move(callback), std::move(label)};
    update_input_action_prompts();
}

void Modal::remove_input_action(MenuAction action) {
    input_actions.erase(action);
    update_input_action_prompts();
}

// In single player the source follows whichever of controller and keyboard is active. Otherwise
// the prompts follow player 0, and a player without a device gives NoDevice with profile -1, which
// leaves the footer empty.
PromptSource Modal::get_prompt_source() {
    if (mavleninput::is_single_player()) {
        if (get_cont_active())
            return {mavleninput::Controller, mavleninput::get_sp_controller_profile()};
        return {mavleninput::Keyboard, mavleninput::get_sp_keyboard_profile()};
    }
    const int32_t device = mavleninput::get_player_device(0, false);
    if (device == mavleninput::NoDevice)
        return {mavleninput::NoDevice, -1};
    return {device, mavleninput::get_player_profile(0, device)};
}

void Modal::update_input_action_prompts() {
    ContextId c = get_current_context();
    // The footer element is made once and only emptied afterwards, so its layout settings are not
    // repeated.
    if (footer) {
        footer->clear_children();
    } else {
        footer = c.create_element<Element>(overlay, 0u, "div", false);
        footer->set_position(Position::Absolute);
        footer->set_bottom(0, Unit::Dp);
        footer->set_margin_left_auto();
        footer->set_margin_right_auto();
        footer->set_padding_left(64, Unit::Dp);
        footer->set_padding_right(64, Unit::Dp);
        footer->set_width(100, Unit::Percent);
        // 2048 is the page's maximum width of 1920 plus 64 on either side.
        footer->set_max_width(2048, Unit::Dp);
        footer->set_height(64, Unit::Dp);
        footer->set_display(Display::Flex);
        footer->set_justify_content(JustifyContent::FlexStart);
        footer->set_align_items(AlignItems::Center);
        footer->set_gap(32, Unit::Dp);
    }

    const PromptSource source = get_prompt_source();
    // Stored before the early return below. Otherwise, after a device is lost, each Update would
    // find a difference again and rebuild the footer every time.
    prompt_device = source.device;
    prompt_profile = source.profile;
    if (source.device == mavleninput::NoDevice)
        return;

    for (MenuAction action : prompt_order) {
        auto it = input_actions.find(action);
        if (it == input_actions.end() || it->second.label.empty())
            continue;
        const mavleninput::GameInput input = get_game_input_for_menu_action(action);
        // COUNT means that no game input belongs to this menu action, so there is no binding to
        // look up.
        if (input == mavleninput::COUNT)
            continue;
        std::vector<mavleninput::InputField> bindings;
        // An input has up to two bindings and both are shown. A slot with type 0 is empty.
        for (int slot = 0; slot < 2; slot++) {
            const mavleninput::InputField b = mavleninput::get_input_binding(source.profile, input, slot);
            if (b.input_type == 0)
                continue;
            // Virtual menu keys are left out of the prompt, though they remain bound.
            if (b.input_type == uint32_t(mavleninput::InputType::Keyboard) &&
                is_virtual_menu_key(SDL_Scancode(b.input_id)))
                continue;
            bindings.push_back(b);
        }
        // A label without a glyph would tell the player nothing. If slot 0 holds a virtual menu
        // key and slot 1 is empty, the whole prompt is dropped.
        if (bindings.empty())
            continue;
        auto* prompt = c.create_element<Element>(footer, 0u, "span", false);
        prompt->set_display(Display::Flex);
        prompt->set_flex_direction(FlexDirection::Row);
        prompt->set_align_items(AlignItems::Center);
        prompt->set_gap(4, Unit::Dp);
        prompt->set_color(theme::color::TextA80, theme_alpha);
        c.create_element<Label>(prompt, it->second.label + ":", prompt_typography);
        for (const mavleninput::InputField& b : bindings) {
            Label* glyph = c.create_element<Label>(prompt, mavleninput::get_binding_glyph(b), prompt_typography);
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

void Modal::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        const auto* m = std::get_if<EventMenuAction>(&event.variant);
        if (!m)
            return;
        // Actions that were not registered, or that have an empty callback, are ignored.
        auto it = input_actions.find(m->action);
        if (it != input_actions.end() && it->second.callback) {
            // A copy: the callback may register actions again.
            std::function<void()> callback = it->second.callback;
            callback();
        }
    } else if (event.type == EventType::Update) {
        // A closed modal does not check its source; a change made meanwhile is picked up by the
        // first Update after it opens.
        if (is_open) {
            const PromptSource source = get_prompt_source();
            if (source.device != prompt_device || source.profile != prompt_profile)
                update_input_action_prompts();
        }
        // Queued whether open or closed, so the polling goes on through a close and open does not
        // have to restart it.
        queue_update();
    }
}

} // namespace mavlenui
