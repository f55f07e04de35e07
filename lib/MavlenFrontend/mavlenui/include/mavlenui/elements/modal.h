#pragma once
// A full-screen page in a UI context of its own, shown above everything: a
// dimming layer, a framed page with a header bar and a body, and below it a
// row of prompts naming the inputs bound to the modal's menu actions.
#include "mavlenui/document.h"
#include "mavlenui/screens/config_page.h"
#include "mavlenui/ui_context.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace mavlenui {

enum class ModalType : int32_t { Fullscreen = 0 };

class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent);
    ~ModalOverlay() override;
    void process_event(const Event&) override {}
    std::string_view get_type_name() override { return "ModalOverlay"; }

private:
    Element* modal;
};

// Where the prompts' glyphs come from: a device (0 controller, 1 keyboard,
// 2 none) and its profile.
struct PromptSource {
    int32_t device;
    int32_t profile;
    bool operator==(const PromptSource&) const = default;
};

class Modal : public Element {
public:
    struct InputAction {
        std::function<void()> callback;
        std::string label; // empty: no prompt
    };

    Modal(ResourceId id, Document* parent, ContextId context, ModalType type);
    ~Modal() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Modal"; }
    virtual void open();
    virtual bool close();

    // A new context holding a new modal.
    static Modal* create(ModalType type);

    void set_on_close_callback(std::function<void()> callback);
    void add_input_action(MenuAction action, std::function<void()> callback, std::string label);
    void remove_input_action(MenuAction action);
    // Rebuilds the prompt row in the open context.
    void update_input_action_prompts();
    static PromptSource get_prompt_source();

    bool get_is_open() const { return is_open; }
    ContextId get_context() const { return context; }
    ConfigHeaderFooter* get_header() const { return header; }
    Element* get_body() const { return body; }
    Element* get_footer() const { return footer; }
    Element* get_page() const { return modal_page; }
    ModalOverlay* get_overlay() const { return overlay; }

protected:
    bool is_open = false;
    Element* modal_page = nullptr;
    ConfigHeaderFooter* header = nullptr;
    ModalOverlay* overlay = nullptr;
    Element* body = nullptr;
    Element* footer = nullptr;
    ModalType modal_type;
    std::function<void()> on_close_callback;
    std::unordered_map<MenuAction, InputAction> input_actions;
    int32_t prompt_device = 2;
    int32_t prompt_profile = -1;
    ContextId context;
};

// A new UI context holding a new modal of type T (Modal or a subclass).
template <typename T>
T* create_modal_in_new_context(ModalType type) {
    ContextId previous = try_close_current_context();
    ContextId c = create_context();
    c.open();
    T* modal = c.create_element<T>(c.get_root_element(), c, type);
    c.close();
    if (!(previous == no_context))
        previous.open();
    return modal;
}

// False here: no platform of this build prefers full screen by default.
bool platform_prefers_fullscreen();

} // namespace mavlenui
