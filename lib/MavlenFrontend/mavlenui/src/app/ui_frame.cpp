#include "mavlenui/ui_frame.h"

#include "mavlenui/document.h"
#include "mavlenui/element.h"
#include "mavlenui/rml_render_interface_lumra.h"
#include "mavlenui/ui_clock.h"
#include "mavlenui/ui_frame_tasks.h"
#include "mavlenui/ui_state.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Debugger.h>
#include <RmlUi_Platform_SDL.h>
#include <SDL2/SDL_hints.h>
#include <concurrentqueue/concurrentqueue.h>
#include <mavlen_core/game_status.h>
#include <mavleninput/players.h>
#include <mavleninput/profiles.h>
#include <mavleninput/state.h>

#include <atomic>
#include <cmath>
#include <unordered_set>

namespace mavlenui {

namespace {

moodycamel::ConcurrentQueue<SDL_Event> event_queue{1024};
std::atomic<bool> mouse_active_flag{false};

FrameServices services;

// Used by the frame only, on the present thread.
SDL_Keycode held_key = 0;
int64_t next_repeat = 0;
int32_t last_width = 0, last_height = 0;
bool hint_set = false;
bool hint_value = false;

int64_t now_ticks() { return frame_clock_ticks(); }

bool game_started() { return services.is_game_started ? services.is_game_started() : mavlen::is_game_started(); }

constexpr std::array<MenuKeyEntry, 6> key_table{{
    {uint8_t(Rml::Input::KI_RETURN), MenuAction::Accept, mavleninput::ACCEPT_MENU, SDLK_RETURN},
    {uint8_t(Rml::Input::KI_F), MenuAction::Apply, mavleninput::APPLY_MENU, SDLK_f},
    {uint8_t(Rml::Input::KI_F15), MenuAction::Back, mavleninput::BACK_MENU, SDLK_F15},
    {uint8_t(Rml::Input::KI_ESCAPE), MenuAction::Toggle, mavleninput::TOGGLE_MENU, SDLK_ESCAPE},
    {uint8_t(Rml::Input::KI_F16), MenuAction::TabLeft, mavleninput::TAB_LEFT_MENU, SDLK_F16},
    {uint8_t(Rml::Input::KI_F17), MenuAction::TabRight, mavleninput::TAB_RIGHT_MENU, SDLK_F17},
}};
static_assert(Rml::Input::KI_RETURN == 72 && Rml::Input::KI_F == 17 && Rml::Input::KI_F15 == 121 &&
              Rml::Input::KI_ESCAPE == 81 && Rml::Input::KI_F16 == 122 && Rml::Input::KI_F17 == 123);

// The mouse-capturing top context's document, or null.
Rml::ElementDocument* top_document(ContextId& top) {
    top = get_top_context();
    if (top == no_context)
        return nullptr;
    return top.get_document();
}

// Focus leaves the document: its deepest focused element is blurred.
void blur_document_focus(Rml::ElementDocument* document) {
    Rml::Context* context = document->GetContext();
    if (!context)
        return;
    Rml::Element* focus = context->GetFocusElement();
    if (focus && focus != document && focus->GetOwnerDocument() == document)
        focus->Blur();
}

void press_key(Rml::Context* context, SDL_Keycode key) {
    context->ProcessKeyDown(convert_key(key), 0);
    held_key = key;
    next_repeat = now_ticks() + repeat_delay_ticks;
}

struct FrameFlags {
    bool key = false, navigation = false, mouse = false, controller = false;
    // The focus was already let go when the click that enters mouse mode arrived.
    bool blurred_for_click = false;
};

int toggle_profile(const SDL_ControllerButtonEvent& button) {
    if (mavleninput::is_single_player())
        return mavleninput::get_sp_controller_profile();
    return mavleninput::get_controller_profile(mavleninput::get_controller_by_instance(button.which));
}

void handle_event(UIState& s, SDL_Event& event, FrameFlags& flags, bool modal_shown, bool blocked) {
    Rml::Context* context = s.context;
    SDL_Window* window = nullptr;
    if (event.type == SDL_CONTROLLERBUTTONUP && held_key != 0 && controller_button_to_key(event.cbutton) == held_key)
        held_key = 0;

    if (!blocked) {
        const bool capturing_input = is_context_capturing_input();
        const bool capturing_mouse = is_context_capturing_mouse();
        bool handled = false;
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
                break;
            flags.key = flags.navigation = true;
            if (event.key.keysym.scancode == SDL_SCANCODE_F8 && services.get_debug_mode_enabled &&
                services.get_debug_mode_enabled())
                Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
            break;
        case SDL_MOUSEMOTION: {
            const float dx = float(event.motion.x - s.last_mouse_x);
            const float dy = float(event.motion.y - s.last_mouse_y);
            if (s.mouse_active || std::sqrt(dx * dx + dy * dy) >= 100.0f) {
                s.last_mouse_x = event.motion.x;
                s.last_mouse_y = event.motion.y;
                if (!s.cont_active) {
                    flags.mouse = true;
                    if (capturing_mouse)
                        RmlSDL::InputEventHandler(context, window, event);
                    handled = true;
                }
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            flags.mouse = true;
            // The click that enters mouse mode lets the old focus go before
            // it reaches the document, not after: blurring after it would
            // undo what it focused or opened (a select's list, a text field).
            if (!s.mouse_active && !flags.navigation && !flags.blurred_for_click) {
                ContextId top;
                if (Rml::ElementDocument* document = top_document(top))
                    blur_document_focus(document);
                flags.blurred_for_click = true;
            }
            [[fallthrough]];
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            if (capturing_mouse)
                RmlSDL::InputEventHandler(context, window, event);
            handled = true;
            break;
        case SDL_CONTROLLERAXISMOTION: {
            const int axis = event.caxis.axis;
            if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY)
                break;
            const float v = float(event.caxis.value) / 32768.0f;
            if (std::fabs(v) > 0.5f) {
                flags.controller = flags.navigation = true;
                if (!s.axis_held[axis]) {
                    s.axis_held[axis] = true;
                    const SDL_Keycode key = controller_axis_to_key(event.caxis, v);
                    if (capturing_input && key != 0)
                        press_key(context, key);
                }
            } else if (std::fabs(v) < 0.15f && s.axis_held[axis]) {
                s.axis_held[axis] = false;
                if (controller_axis_to_key(event.caxis, v) == held_key)
                    held_key = 0;
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            flags.controller = flags.navigation = true;
            const SDL_Keycode key = controller_button_to_key(event.cbutton);
            if (capturing_input && key != 0)
                press_key(context, key);
            break;
        }
        case SDL_USEREVENT:
            if (event.user.code == 0 || event.user.code == 1)
                s.axis_held[event.user.code] = true;
            break;
        default:
            break;
        }
        if (!handled && capturing_input)
            RmlSDL::InputEventHandler(context, window, event);
    }

    if (!modal_shown && game_started() && services.open_modal) {
        const bool escape = event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
        const bool toggle = event.type == SDL_CONTROLLERBUTTONDOWN &&
                            is_controller_button_bound(toggle_profile(event.cbutton), mavleninput::TOGGLE_MENU,
                                                       event.cbutton.button);
        if (escape || toggle)
            services.open_modal();
    }
}

} // namespace

const std::array<MenuKeyEntry, 6>& menu_key_table() { return key_table; }

MenuAction get_menu_action_for_key(int key_identifier) {
    for (const MenuKeyEntry& row : key_table)
        if (row.key == key_identifier)
            return row.action;
    return MenuAction::None;
}

mavleninput::GameInput get_game_input_for_menu_action(MenuAction action) {
    for (const MenuKeyEntry& row : key_table)
        if (row.action == action)
            return row.input;
    return mavleninput::COUNT;
}

bool is_virtual_menu_key(SDL_Scancode scancode) {
    return scancode == SDL_SCANCODE_F15 || scancode == SDL_SCANCODE_F16 || scancode == SDL_SCANCODE_F17;
}

Rml::Input::KeyIdentifier convert_key(SDL_Keycode key) {
    Rml::Input::KeyIdentifier converted = RmlSDL::ConvertKey(key);
    if (converted == Rml::Input::KI_UNKNOWN && key >= SDLK_F15 && key <= SDLK_F24)
        return Rml::Input::KeyIdentifier(Rml::Input::KI_F15 + (key - SDLK_F15));
    return converted;
}

bool is_controller_button_bound(int profile, int input, int button) {
    for (int slot = 0; slot < 2; slot++) {
        const mavleninput::InputField binding = mavleninput::get_input_binding(profile, input, slot);
        if (binding.input_type != 0 && binding.input_id == button)
            return true;
    }
    return false;
}

SDL_Keycode controller_button_to_key(const SDL_ControllerButtonEvent& event) {
    const int profile = mavleninput::get_player_profile(0, mavleninput::Controller);
    for (const MenuKeyEntry& row : key_table)
        if (is_controller_button_bound(profile, row.input, event.button))
            return row.sdl_key;
    switch (event.button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDLK_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDLK_RIGHT;
    default: return 0;
    }
}

SDL_Keycode controller_axis_to_key(const SDL_ControllerAxisEvent& event, float value) {
    switch (event.axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return value >= 0.0f ? SDLK_RIGHT : SDLK_LEFT; // NaN goes left
    case SDL_CONTROLLER_AXIS_LEFTY: return value < 0.0f ? SDLK_UP : SDLK_DOWN;
    default: return 0;
    }
}

void queue_event(const SDL_Event& event) { event_queue.enqueue(event); }
bool try_pop_event(SDL_Event& event) { return event_queue.try_dequeue(event); }

bool is_mouse_active() { return mouse_active_flag.load(); }

bool get_cont_active() {
    std::lock_guard lock(ui_mutex());
    UIState* s = get_ui_state();
    return s && s->cont_active;
}

void set_cont_active(bool active) {
    std::lock_guard lock(ui_mutex());
    if (UIState* s = get_ui_state())
        s->cont_active = active;
}

void set_frame_services(FrameServices next) { services = std::move(next); }

void reset_frame_state() {
    held_key = 0;
    next_repeat = 0;
    last_width = last_height = 0;
    hint_set = false;
    hint_value = false;
    mouse_active_flag = false;
    SDL_Event discard;
    while (try_pop_event(discard)) {
    }
}

void update_background_input_hint() {
    const bool value = services.get_background_input_enabled && services.get_background_input_enabled();
    if (!hint_set || value != hint_value) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, value ? "1" : "0");
        hint_set = true;
        hint_value = value;
    }
}

void update_mouse_mode(bool mouse_input, bool navigation_input) {
    UIState* s = get_ui_state();
    if (!s)
        return;
    s->mode_changed = false;
    if (navigation_input || mouse_input) {
        if (navigation_input) {
            if (s->mouse_active) {
                s->mouse_active = false;
                s->mode_changed = true;
            }
        } else if (!s->mouse_active) {
            s->mouse_active = true;
            s->mode_changed = true;
        }
        s->mode_known = true;
        mouse_active_flag = s->mouse_active;
    } else if (s->mode_known) {
        mouse_active_flag = s->mouse_active;
    }

    ContextId top;
    Rml::ElementDocument* document = top_document(top);
    if (!document)
        return;
    Rml::Element* window = document->GetElementById("window");
    if (!window)
        return;
    if (s->mouse_active) {
        if (!window->HasAttribute("mouse-active"))
            window->SetAttribute("mouse-active", true);
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

Rml::Element* find_autofocus_element(Rml::Element* start) {
    Rml::Element* first = nullptr;
    std::unordered_set<Rml::Element*> seen;
    for (Rml::Element* current = start;;) {
        current = find_next_tab_target(current, true);
        if (!current)
            return nullptr;
        if (current == first)
            return first;
        if (!first)
            first = current;
        if (current->HasAttribute("autofocus"))
            return current;
        // A walk that cycles without passing the first element again ends there too.
        if (!seen.insert(current).second)
            return first;
    }
}

void update_focus(bool navigation_input) {
    UIState* s = get_ui_state();
    if (!s)
        return;
    ContextId top;
    Rml::ElementDocument* document = top_document(top);
    if (!document)
        return;
    if (navigation_input) {
        ContextId previous = try_close_current_context();
        top.open();
        Element* focused = top.get_focused_element();
        if (!focused || focused->get_focus_state() != 1) {
            Document* root = top.get_root_element();
            Element* hovered = root ? root->get_last_hovered_element() : nullptr;
            if (hovered && hovered->get_focus_state() == 1)
                hovered->focus();
            else if (Rml::Element* autofocus = find_autofocus_element(document))
                autofocus->Focus(false);
        }
        top.close();
        if (!(previous == no_context))
            previous.open();
    } else if (s->cont_active) {
        // Controller input leaves focus where it is.
    } else if (s->mouse_active && s->mode_changed) {
        blur_document_focus(document);
    }
}

void activate_mouse() {
    std::lock_guard lock(ui_mutex());
    UIState* s = get_ui_state();
    if (!s)
        return;
    update_mouse_mode(true, false);
    if (!s->cont_active && s->mouse_active && s->mode_changed) {
        ContextId top;
        if (Rml::ElementDocument* document = top_document(top))
            blur_document_focus(document);
    }
}

namespace {

// Steps 5 to 10 of the frame, under the UI mutex.
void run_frame(UIState& s, tavel::RenderCommandList* list, tavel::RenderFramebuffer* framebuffer) {
    // What game threads left for the frame (mods' images), before anything draws.
    run_deferred_ui_tasks();
    bool modal_shown = false;
    if (services.get_modal_context_id)
        modal_shown = is_context_shown(services.get_modal_context_id());
    const bool blocked = mavleninput::menu_input_blocked();

    FrameFlags flags;
    SDL_Event event;
    while (try_pop_event(event))
        handle_event(s, event, flags, modal_shown, blocked);

    if (held_key != 0 && now_ticks() >= next_repeat) {
        s.context->ProcessKeyDown(convert_key(held_key), 0);
        next_repeat += repeat_interval_ticks;
    }
    if (flags.key || flags.controller || flags.mouse)
        s.cont_active = flags.controller;
    update_mouse_mode(flags.mouse, flags.navigation);
    if (flags.navigation || !flags.blurred_for_click)
        update_focus(flags.navigation);

    if (s.shown.empty())
        return;
    if (services.get_launcher_context_id && services.update_launcher_menu &&
        is_context_shown(services.get_launcher_context_id()))
        services.update_launcher_menu();
    // Updates may show or hide contexts: walk a copy.
    const std::vector<ShownContext> shown = s.shown;
    for (const ShownContext& c : shown) {
        ContextId id = c.context;
        id.open();
        id.process_updates();
        id.close();
    }
    if (!framebuffer)
        return;
    const int width = int(framebuffer->getWidth());
    const int height = int(framebuffer->getHeight());
    s.context->SetDensityIndependentPixelRatio(float(height) / 1080.0f);
    RmlRenderInterface_Lumra* render = s.render_interface.get();
    if (render)
        render->start(list, width, height);
    if (width != last_width || height != last_height) {
        s.context->SetDimensions(Rml::Vector2i(width, height));
        last_width = width;
        last_height = height;
    }
    s.context->Update();
    s.context->Render();
    if (render)
        render->end(list, framebuffer);
}

} // namespace

void draw_ui(tavel::RenderCommandList* list, tavel::RenderFramebuffer* framebuffer) {
    update_background_input_hint();
    if (!get_ui_state())
        return;
    if (!is_any_context_shown() && !game_started() && services.get_launcher_context_id)
        show_context(services.get_launcher_context_id());

    // A thread with a context open closes it before it takes the UI mutex.
    ContextId previous = try_close_current_context();
    {
        std::lock_guard lock(ui_mutex());
        // The UI may have been shut down meanwhile.
        if (UIState* s = get_ui_state())
            run_frame(*s, list, framebuffer);
    }
    if (!(previous == no_context))
        previous.open();
}

} // namespace mavlenui
