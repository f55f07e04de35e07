/*
 * Keeps a single modal prompt that is built once by init_prompt and then refilled for each use as
 * a choice, an info box or a plain notification. The open functions go through open_prompt, which
 * rewrites the texts, buttons and stored actions and shows the context if it is hidden. Button
 * presses and close_prompt take an action out under the locks, hide the prompt and run the action
 * after the locks are released. Where both locks are needed, the UI mutex is taken first and the
 * prompt's own mutex second. init_prompt has to run before a prompt is opened, since open_prompt
 * uses the elements it creates.
 */
#include "mavlenui/elements/prompt.h"

#include "mavlenui/elements/widget_states.h"
#include "mavlenui/core_flows.h"
#include "mavlenui/document.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_startup.h"
#include "mavlenui/ui_state.h"

namespace mavlenui {

namespace {

// The one prompt shared by the whole program. Its stored actions are read and changed here only
// with its mutex held.
PromptContext prompt;

enum class Variant { Choice, Info, Notification };

// With no context open on this thread and the UI mutex taken, in that order;
// the caller's context is open again when it ends.
class UiSection {
public:
    // Members are initialised in declaration order, so previous has to stay declared before lock
    // for the context to be closed before waiting on the mutex.
    UiSection() : previous(try_close_current_context()), lock(ui_mutex()) {}
    ~UiSection() {
        // Unlocked by hand because the member lock would otherwise be released only after this
        // body, with the caller's context already reopened.
        lock.unlock();
        if (!(previous == no_context))
            previous.open();
    }

private:
    ContextId previous;
    std::unique_lock<std::recursive_mutex> lock;
};

// Runs an action with no context open on this thread.
void run_action(const std::function<void()>& action) {
    if (!action)
        return;
    ContextId previous = try_close_current_context();
    action();
    if (!(previous == no_context))
        previous.open();
}

// A button's press: the action is taken out under the lock, the prompt hidden,
// then the action runs.
void press(std::function<void()> PromptContext::*which) {
    // Declared outside the block so that it outlives both locks and can run after them.
    std::function<void()> action;
    {
        UiSection section;
        {
            std::lock_guard lock(prompt.mutex);
            // A moved-from std::function has an unspecified value, so the member is cleared
            // explicitly. A second press then finds nothing to run.
            action = std::move(prompt.*which);
            prompt.*which = nullptr;
        }
        // The prompt's mutex is already released here while the UI mutex is still held. The other
        // button's action stays stored, and the next open_prompt discards it because the prompt is
        // hidden by then.
        if (is_context_shown(prompt.context))
            hide_context(prompt.context);
    }
    run_action(action);
}

// Fills the shared prompt for one of the variants and shows it. If a prompt is already on screen
// it is changed in place, and its cancel action runs at the end, after the new content is set and
// both locks are gone.
void open_prompt(Variant variant, const std::string& header, const std::string& content,
                 const std::string& confirm_label, const std::string& cancel_label,
                 std::function<void()> confirm_action, std::function<void()> cancel_action, ButtonStyle confirm_style,
                 ButtonStyle cancel_style, bool focus_on_cancel) {
    std::function<void()> replaced;
    {
        UiSection section;
        std::unique_lock lock(prompt.mutex);
        // Taken out first, because the switch below overwrites the stored cancel action with the
        // new one.
        replaced = std::move(prompt.cancel_action);
        prompt.cancel_action = nullptr;

        prompt.context.open();
        prompt.header->set_text(header);
        prompt.content->set_text(content);
        const bool buttons = variant != Variant::Notification;
        // A notification hides the whole row, an info prompt only the confirm button.
        prompt.button_row->set_display(buttons ? Display::Flex : Display::None);
        prompt.confirm_button->set_display(variant == Variant::Choice ? Display::Flex : Display::None);
        prompt.cancel_button->set_display(buttons ? Display::Flex : Display::None);
        switch (variant) {
        case Variant::Choice:
            prompt.confirm_button->set_text(confirm_label);
            prompt.cancel_button->set_text(cancel_label);
            prompt.confirm_action = std::move(confirm_action);
            prompt.cancel_action = std::move(cancel_action);
            prompt.confirm_button->set_style(confirm_style);
            prompt.cancel_button->set_style(cancel_style);
            break;
        // The single button of an info prompt is the cancel button, so pressing it and calling
        // close_prompt run the same action.
        case Variant::Info:
            prompt.cancel_button->set_text(cancel_label);
            prompt.confirm_action = nullptr;
            prompt.cancel_action = std::move(cancel_action);
            prompt.cancel_button->set_style(cancel_style);
            break;
        case Variant::Notification:
            prompt.confirm_action = nullptr;
            prompt.cancel_action = nullptr;
            break;
        }
        // Info has to focus the cancel button, as its confirm button is hidden. A notification
        // ends up with the confirm button, but it is never focused below because the row is not
        // displayed.
        const bool on_cancel = variant == Variant::Info || (variant == Variant::Choice && focus_on_cancel);
        Button* autofocus = on_cancel ? prompt.cancel_button : prompt.confirm_button;
        prompt.context.set_autofocus_element(autofocus);
        // The frame focuses the element marked "autofocus" on the first key or
        // button after mouse mode (the quit prompt opens in it): the same one.
        Button* other = on_cancel ? prompt.confirm_button : prompt.cancel_button;
        // The buttons are reused between prompts, so the mark left by the previous one must go or
        // both could carry it.
        other->get_rml_element()->RemoveAttribute("autofocus");
        autofocus->set_attribute("autofocus", "");
        // Read before show_context below, since it decides whether this call replaces a visible
        // prompt or opens a hidden one.
        const bool shown = is_context_shown(prompt.context);
        // Replaced in place: focus moves to the new prompt's button (the old
        // one may be hidden now).
        if (shown && buttons)
            autofocus->focus();
        prompt.context.close();
        // The prompt's mutex is released before showing, while the section keeps the UI mutex
        // until the end of the block.
        lock.unlock();

        if (!shown) {
            show_context(prompt.context);
            replaced = nullptr; // a hidden prompt's cancel action is dropped unrun
        }
    }
    // With prompt A visible and B opened over it, A's cancel action runs here. If A was already
    // hidden, replaced is empty and nothing runs.
    run_action(replaced); // the replaced prompt counts as cancelled
}

} // namespace

void init_prompt() {
    // The caller's context is closed while the prompt's own one is opened and filled, and reopened
    // at the end.
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(prompt.mutex);
        // A UI started again gets a prompt without the last run's actions.
        prompt.confirm_action = nullptr;
        prompt.cancel_action = nullptr;
        prompt.context = create_context();
        prompt.context.open();
        ContextId c = prompt.context;
        const float bw = theme::border_width;

        auto* root = c.create_element<Element>(c.get_root_element(), 0u, "div", false);
        root->set_display(Display::Flex);
        root->set_flex_direction(FlexDirection::Column);
        root->set_background_color(theme::color::Transparent, theme_alpha);

        // The dimming layer and the centring layer both cover the root. The dimming one is created
        // first so that the window is drawn above it.
        auto* dim = c.create_element<Element>(root, 0u, "div", false);
        dim->set_background_color(theme::color::BGOverlay, theme_alpha);
        dim->set_position(Position::Absolute);
        dim->set_inset(0, Unit::Dp);

        auto* centre = c.create_element<Element>(root, 0u, "div", false);
        centre->set_display(Display::Flex);
        centre->set_position(Position::Absolute);
        centre->set_inset(0, Unit::Dp);
        centre->set_align_items(AlignItems::Center);
        centre->set_justify_content(JustifyContent::Center);

        auto* window = c.create_element<Element>(centre, 0u, "div", false);
        window->set_display(Display::Flex);
        window->set_position(Position::Relative);
        window->set_flex(1, 1, 100, Unit::Percent);
        window->set_flex_direction(FlexDirection::Column);
        // The window takes the full width on narrow screens and stops growing at 700 dp.
        window->set_width(100, Unit::Percent);
        window->set_max_width(700, Unit::Dp);
        window->set_height_auto();
        window->set_margin_auto();
        window->set_border_width(bw, Unit::Dp);
        window->set_border_radius(theme::border_radius_large, Unit::Dp);
        window->set_border_color(theme::color::WhiteA20, theme_alpha);
        window->set_background_color(theme::color::ModalOverlay, theme_alpha);

        // Header, content and button texts start empty; open_prompt writes them each time.
        prompt.header = c.create_element<Label>(window, "", LabelStyle::Header);
        prompt.header->set_margin(24, Unit::Dp);
        prompt.content = c.create_element<Label>(window, "", LabelStyle::Normal);
        prompt.content->set_margin(24, Unit::Dp);
        prompt.content->set_margin_top(0, Unit::Dp);

        prompt.button_row = c.create_element<Element>(window, 0u, "div", false);
        prompt.button_row->set_display(Display::Flex);
        prompt.button_row->set_flex_direction(FlexDirection::Row);
        prompt.button_row->set_as_navigation_container(uint32_t(NavigationType::Horizontal));
        prompt.button_row->set_justify_content(JustifyContent::SpaceBetween);
        prompt.button_row->set_align_items(AlignItems::Center);
        prompt.button_row->set_padding(24, Unit::Dp);
        prompt.button_row->set_border_top_width(bw, Unit::Dp);
        prompt.button_row->set_border_top_color(theme::color::BorderSoft, theme_alpha);

        prompt.confirm_button = c.create_element<Button>(prompt.button_row, "", ButtonStyle::Success);
        prompt.confirm_button->set_min_width(185, Unit::Dp);
        // The lambdas capture nothing and name the action by member pointer, so they fetch
        // whatever is stored at the time of the press. That is why the buttons need no new
        // callbacks per prompt.
        prompt.confirm_button->add_pressed_callback([] { press(&PromptContext::confirm_action); });
        prompt.cancel_button = c.create_element<Button>(prompt.button_row, "", ButtonStyle::Danger);
        prompt.cancel_button->set_min_width(185, Unit::Dp);
        prompt.cancel_button->add_pressed_callback([] { press(&PromptContext::cancel_action); });
        prompt.context.close();
    }
    if (!(previous == no_context))
        previous.open();
}

void open_choice_prompt(const std::string& header, const std::string& content, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, ButtonStyle confirm_style, ButtonStyle cancel_style,
                        bool focus_on_cancel) {
    open_prompt(Variant::Choice, header, content, confirm_label, cancel_label, std::move(confirm_action),
                std::move(cancel_action), confirm_style, cancel_style, focus_on_cancel);
}

void open_info_prompt(const std::string& header, const std::string& content, const std::string& button_label,
                      std::function<void()> action, ButtonStyle style) {
    // The action goes into the cancel slot. The style is passed twice, but only the cancel
    // button's is used for this variant.
    open_prompt(Variant::Info, header, content, "", button_label, nullptr, std::move(action), style, style, true);
}

// With no button to press, a notification has to be hidden from code, as close_prompt does.
void open_notification_prompt(const std::string& header, const std::string& content) {
    open_prompt(Variant::Notification, header, content, "", "", nullptr, nullptr, ButtonStyle::Success,
                ButtonStyle::Danger, false);
}

// Dismisses the prompt as if it had been cancelled: hides it, then runs the cancel action.
void close_prompt() {
    std::function<void()> action;
    {
        UiSection section;
        std::unique_lock lock(prompt.mutex);
        // The test matters because a cancel action can remain stored after a press or an earlier
        // close. Without it, closing a hidden prompt would run that action again.
        if (!is_context_shown(prompt.context))
            return;
        action = prompt.cancel_action; // it stays stored
        lock.unlock();
        hide_context(prompt.context);
    }
    run_action(action);
}

// Takes both locks in the usual order, so it can wait while another thread is changing the prompt.
bool is_prompt_open() {
    UiSection section;
    std::lock_guard lock(prompt.mutex);
    return is_context_shown(prompt.context);
}

// Hands out the shared state itself without locking; a caller that touches the actions has to take
// its mutex.
PromptContext& get_prompt_context() { return prompt; }

// Connects these functions to the service tables, through which startup and the core flows reach
// the prompt.
void install_prompt(StartupServices& startup, CoreFlowServices& flows) {
    startup.init_prompt = [] { init_prompt(); };
    flows.open_choice_prompt = [](const std::string& header, const std::string& text, const std::string& confirm,
                                  const std::string& cancel, std::function<void()> confirm_action,
                                  std::function<void()> cancel_action, PromptStyle confirm_style,
                                  PromptStyle cancel_style, PromptFocus focus) {
        // The style casts carry over the numeric value, so PromptStyle and ButtonStyle must keep
        // matching values.
        open_choice_prompt(header, text, confirm, cancel, std::move(confirm_action), std::move(cancel_action),
                           ButtonStyle(confirm_style), ButtonStyle(cancel_style), focus == PromptFocus::Cancel);
    };
    flows.open_info_prompt = [](const std::string& header, const std::string& text, const std::string& label,
                                std::function<void()> action, PromptStyle style) {
        open_info_prompt(header, text, label, std::move(action), ButtonStyle(style));
    };
    flows.open_notification_prompt = [](const std::string& header, const std::string& text) {
        open_notification_prompt(header, text);
    };
    flows.close_prompt = [] { close_prompt(); };
}

} // namespace mavlenui
