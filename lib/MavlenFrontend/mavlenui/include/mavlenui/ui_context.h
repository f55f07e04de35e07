#pragma once
// UI contexts: one engine document and every style and element created to
// fill it, addressed by 32-bit handles. Work on a context happens on the
// thread that has it open; a thread has at most one open, and a context is
// open on at most one thread. Misuse is fatal ("Fatal error in mod - ...").
#include "mavlenui/handles.h"

#include <RmlUi/Core/ElementDocument.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace mavlenui {

class Document;
class Element;
class Style;

[[noreturn]] void context_error(unsigned message_index);

struct ContextId {
    uint32_t slot_id = 0xFFFFFFFFu;

    bool operator==(const ContextId&) const = default;

    void open();
    void close();
    bool open_if_not_already();

    ResourceId create_resource_id(bool element);
    Style* add_resource_impl(ResourceId id, std::unique_ptr<Style> resource);
    Style* create_style();
    template <typename T, typename... Args>
    T* create_element(Args&&... args) {
        ResourceId id = create_resource_id(true);
        return static_cast<T*>(add_resource_impl(id, std::make_unique<T>(id, std::forward<Args>(args)...)));
    }
    void add_root_child(Element* child);

    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string markup);

    void destroy_resource(ResourceId id);
    void destroy_resource(Style* style);
    void destroy_element(Element* element);
    void destroy_all_resources();

    Document* get_root_element();
    Rml::ElementDocument* get_document();
    Element* get_autofocus_element();
    void set_autofocus_element(Element* element);
    Element* get_last_focused_element();
    Element* get_focused_element();

    bool captures_input();
    bool captures_mouse();
    void set_captures_input(bool value);
    void set_captures_mouse(bool value);

    void process_updates();
};

constexpr ContextId no_context{};

// Where new documents come from: the UI's engine context. Set by the UI
// start-up; documents are created with the tag "body".
void set_document_host(Rml::Context* context);

ContextId create_context();
ContextId create_context_for_document(Rml::ElementDocument* document);
ContextId try_close_current_context();
ContextId get_current_context();
ContextId get_context_from_document(Rml::ElementDocument* document);
void destroy_context(ContextId id);
void destroy_all_contexts();

} // namespace mavlenui
