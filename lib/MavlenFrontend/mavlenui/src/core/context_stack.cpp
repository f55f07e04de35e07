/*
 * Keeps the stack of shown UI contexts in one global UIState, whose last entry is the top. The
 * functions that show, hide and query contexts lock ui_mutex and do nothing, or report none, while
 * there is no state. Showing and hiding first close the context the caller had open and reopen it
 * afterwards. The event listener instancer at the end turns strings of the form "name:argument"
 * into listeners and reuses them for equal strings.
 */
#include "mavlenui/element.h"
#include "mavlenui/theme.h"
#include "mavlenui/ui_state.h"

#include <algorithm>

namespace mavlenui {

namespace {
std::unique_ptr<UIState> state;

// The context nearest the top that captures the mouse; none when there is none.
ContextId top_context(const UIState& s) {
    for (auto it = s.shown.rbegin(); it != s.shown.rend(); ++it)
        if (ContextId(it->context).captures_mouse())
            return it->context;
    return no_context;
}

// Reopens the context the caller had open, once the UI mutex is released.
struct ReopenAfter {
    ContextId previous = try_close_current_context();
    ~ReopenAfter() {
        if (!(previous == no_context))
            previous.open();
    }
};
} // namespace

std::recursive_mutex& ui_mutex() {
    // Recursive, so a thread that already holds it can call the locking functions here again.
    static std::recursive_mutex m;
    return m;
}

UIState* get_ui_state() { return state.get(); }

std::unique_ptr<UIState> set_ui_state(std::unique_ptr<UIState> next) {
    std::lock_guard lock(ui_mutex());
    std::swap(state, next);
    // Hands the former state to the caller, so that it is destroyed outside this function's lock.
    return next;
}

void UIState::show(ContextId id) {
    if (std::any_of(shown.begin(), shown.end(), [&](const ShownContext& s) { return s.context == id; }))
        message_box("Attemped to show the same context twice");
    Rml::ElementDocument* document = id.get_document();
    shown.push_back(ShownContext{id, document});
    document->PullToFront();
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
    // While the mouse is in use, showing a context does not move the focus to its autofocus
    // element.
    if (!mouse_active)
        if (Element* autofocus = id.get_autofocus_element())
            autofocus->focus();
}

void UIState::hide(ContextId id) {
    Rml::ElementDocument* document = id.get_document();
    const size_t before = shown.size();
    std::erase_if(shown, [&](const ShownContext& s) { return s.context == id; });
    if (shown.size() == before)
        message_box("Attemped to hide a context that isn't shown");
    document->Hide();
}

void show_context(ContextId id) {
    // Must be declared before the lock: destructors run in reverse order, so the mutex is released
    // before the caller's context is reopened.
    ReopenAfter reopen;
    std::lock_guard lock(ui_mutex());
    if (state)
        state->show(id);
}

void hide_context(ContextId id) {
    ContextId new_top = no_context;
    bool was_top = false;
    {
        ReopenAfter reopen;
        std::lock_guard lock(ui_mutex());
        if (!state)
            return;
        // Read before hiding, as the context is gone from the stack afterwards. Top means the
        // highest one that captures the mouse, so hiding any other context leaves the focus alone.
        was_top = top_context(*state) == id;
        state->hide(id);
        new_top = top_context(*state);
    }
    // Give focus back in the context now on top; also in mouse mode.
    if (!was_top || new_top == no_context)
        return;
    Element* candidate = new_top.get_last_focused_element();
    // The remembered element is used only while its focus state is 1; otherwise the context's
    // autofocus element takes over.
    if (!candidate || candidate->get_focus_state() != 1)
        candidate = new_top.get_autofocus_element();
    if (candidate)
        candidate->focus();
}

void hide_all_contexts() {
    std::lock_guard lock(ui_mutex());
    if (!state)
        return;
    // Uses the document pointers stored by show, so no context has to be opened or closed here.
    for (const ShownContext& s : state->shown)
        s.document->Hide();
    state->shown.clear();
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(ui_mutex());
    return state && std::any_of(state->shown.begin(), state->shown.end(),
                                [&](const ShownContext& s) { return s.context == id; });
}

bool is_any_context_shown() {
    std::lock_guard lock(ui_mutex());
    return state && !state->shown.empty();
}

bool is_context_capturing_input() {
    std::lock_guard lock(ui_mutex());
    return state && std::any_of(state->shown.begin(), state->shown.end(),
                                [](const ShownContext& s) { return ContextId(s.context).captures_input(); });
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(ui_mutex());
    return state && std::any_of(state->shown.begin(), state->shown.end(),
                                [](const ShownContext& s) { return ContextId(s.context).captures_mouse(); });
}

} // namespace mavlenui

namespace mavlenui {

ContextId get_top_context() {
    std::lock_guard lock(ui_mutex());
    return state ? top_context(*state) : no_context;
}

Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const Rml::String& value, Rml::Element*) {
    // The whole string is the key, so elements with the same event text share one listener. The
    // engine receives a pointer into this map, so an entry must stay as long as an element may use
    // it.
    if (auto it = listeners_.find(value); it != listeners_.end())
        return &it->second;
    const size_t colon = value.find(':');
    auto handler = handlers_.find(value.substr(0, colon));
    // A failed lookup is not cached: the same string works once its name has been registered.
    if (handler == handlers_.end())
        return nullptr;
    // The argument keeps its colon: "open:3" gives the name "open" and the argument ":3". Without
    // a colon the whole string is the name.
    std::string argument = colon == std::string::npos ? std::string() : value.substr(colon);
    return &listeners_.try_emplace(value, handler->second, std::move(argument)).first->second;
}

void UiEventListenerInstancer::register_event(const std::string& name, UiEventListener::Handler handler) {
    handlers_[name] = std::move(handler);
}

} // namespace mavlenui
