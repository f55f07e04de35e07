#pragma once
// The UI's global state while it runs, the UI mutex, and the stack of shown
// contexts: which contexts are on screen, in which order, and whether they
// take the game's input or the mouse.
//
// The start-up owns the state (it adds the engine's interfaces); until it is
// created every query answers false and show/hide do nothing.
#include "mavlenui/ui_context.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/SystemInterface.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mavlenui {

class RmlRenderInterface_Lumra;

// Listeners for inline event attributes: a handler name before the first colon,
// the rest is its argument. Nothing registers handlers, so inline attributes
// in the UI's documents give no listener.
class UiEventListener : public Rml::EventListener {
public:
    using Handler = std::function<void(const std::string&, Rml::Event&)>;
    UiEventListener(Handler handler, std::string argument)
        : handler_(std::move(handler)), argument_(std::move(argument)) {}
    void ProcessEvent(Rml::Event& event) override { handler_(argument_, event); }

private:
    Handler handler_;
    std::string argument_;
};

class UiEventListenerInstancer : public Rml::EventListenerInstancer {
public:
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element* element) override;
    void register_event(const std::string& name, UiEventListener::Handler handler);

private:
    std::unordered_map<std::string, UiEventListener::Handler> handlers_;
    std::unordered_map<std::string, UiEventListener> listeners_;
};

struct ShownContext {
    ContextId context;
    Rml::ElementDocument* document; // not owned
};

struct UIState {
    bool mode_changed = false;
    std::vector<ShownContext> shown; // bottom first
    bool mode_known = false;
    bool mouse_active = false;
    bool cont_active = false;
    bool axis_held[2] = {false, false};
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    // Shared pointers so that the core need not know the render interface's type.
    std::shared_ptr<Rml::SystemInterface> system_interface;
    std::shared_ptr<RmlRenderInterface_Lumra> render_interface;
    Rml::Context* context = nullptr; // the engine context "main", owned by the engine
    UiEventListenerInstancer instancer;

    // The stack changes themselves; callers hold the UI mutex.
    void show(ContextId id);
    void hide(ContextId id);
};

// Held by the whole UI frame and by every change of the stack. Recursive:
// widget code inside the frame shows and hides contexts. Taken before any
// context's own mutex, never after.
std::recursive_mutex& ui_mutex();

// The running state, or null. Read and replaced under the UI mutex.
UIState* get_ui_state();
// Replaces the state (null ends it); returns the previous one.
std::unique_ptr<UIState> set_ui_state(std::unique_ptr<UIState> state);

void show_context(ContextId id);
void hide_context(ContextId id);
void hide_all_contexts();
bool is_context_shown(ContextId id);
bool is_any_context_shown();
bool is_context_capturing_input();
bool is_context_capturing_mouse();
// The topmost shown context that captures the mouse; no_context when none.
ContextId get_top_context();

} // namespace mavlenui
